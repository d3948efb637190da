// The picture resized to the pixels a terminal shows it in. The dials are dots and lines one
// pixel wide on a dark background: averaging them away to a dim blur would lose them, so a
// shrunk pixel keeps the brightest attribute it covers, and an enlarged one repeats its source.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/display.h"

namespace dayring {

// The attributes of `picture` resampled to width x height (both positive), row by row.
std::vector<uint8_t> resample_brightest(const Picture& picture, int width, int height);

}  // namespace dayring
