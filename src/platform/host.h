// Everything outside the program, handed to it whole: the console, the files, the environment
// it started with, and the openers of the displays that need the host's graphics and terminal
// libraries (handed in by main, so that the program's core does not depend on them).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/display.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/standard_streams.h"

namespace dayring {

struct DisplayOpeners {
    // Each takes the environment the program started with, the only one a display sees: where
    // the display server is, what the terminal is, where screenshots go.
    // Whether a window could be opened, asked when the program chooses the display itself.
    std::function<bool(const Environment& environment)> window_available;
    // Both throw DisplayUnavailable when they cannot open. The window reports its own later
    // failures (a screenshot not saved) as lines on standard error.
    std::function<std::unique_ptr<Display>(const std::string& title, StandardStreams& messages,
                                           const Environment& environment)>
        open_window;
    std::function<std::unique_ptr<Display>(const Environment& environment)> open_terminal;

    // No window and no terminal picture: the picture lives in memory only.
    static DisplayOpeners none();
};

struct Host {
    StandardStreams& streams;
    FileSystem& file_system;
    Environment environment;
    DisplayOpeners displays;
    // Set by the program when the display went away under it: the libraries that held the
    // display cannot be ended (their own end waits for it), so the process ends without them.
    bool display_lost = false;
};

}  // namespace dayring
