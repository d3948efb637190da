// The window display (SDL2): the picture in a resizable window at 4:3, keys typed into it, its
// close button ending the program.
#pragma once

#include <memory>
#include <string>

#include "platform/display.h"
#include "platform/environment.h"
#include "platform/standard_streams.h"

namespace dayring {

// Whether a graphical display the environment names can be reached (used when no display was
// asked for).
bool window_available(const Environment& environment);
// Starts SDL and makes the window, which appears with the first picture (the screen asks for the
// display at its first graphics mode); throws DisplayUnavailable with SDL's reason when it cannot.
// PrintScreen saves into the screenshot folder the environment names
// (platform/outputs/screenshot_folder.h); a screenshot that cannot be saved is reported as a
// line on the messages host's standard error.
std::unique_ptr<Display> make_window_display(const std::string& title, StandardStreams& messages,
                                             const Environment& environment);

}  // namespace dayring
