// The terminal display (chafa): the picture in the terminal's alternate screen.
#pragma once

#include <memory>

#include "platform/display.h"

namespace dayring {

// Throws DisplayUnavailable when standard output is not a terminal.
std::unique_ptr<Display> make_terminal_display();

}  // namespace dayring
