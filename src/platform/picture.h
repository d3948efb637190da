// A picture of the screen for whoever shows or writes it (a display, a snapshot, a frame stream),
// and the labels a PNG of it carries.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "pc/colours.h"

namespace dayring {

// What a display shows and a snapshot writes: one attribute byte per pixel, row by row, through
// the palette.
struct Picture {
    int width = 0;
    int height = 0;
    std::span<const uint8_t> pixels;
    const Palette* palette = nullptr;
    // How many attributes the mode has (2, 4, 16 or 256): the palette entries that count.
    int attributes = 256;
};

// A text chunk of a PNG, which tells what the picture shows and leaves its pixels alone. The
// keyword is ASCII; the text is UTF-8 (stored as tEXt when it is plain ASCII, else as iTXt).
struct PictureLabel {
    std::string keyword;
    std::string text;
};
// What labels the picture as it stands, asked for when a PNG of it is written.
using PictureLabels = std::function<std::vector<PictureLabel>()>;

}  // namespace dayring
