// The window display (SDL2).
#pragma once

#include <memory>
#include <string>

#include "platform/display.h"

namespace dayring {

// Whether a graphical display can be reached (used when no display was asked for).
bool window_available();
// Opens at the first graphics mode; throws DisplayUnavailable with SDL's reason when it cannot.
std::unique_ptr<Display> make_window_display(const std::string& title);

}  // namespace dayring
