// The terminal display (chafa): the picture in the terminal's alternate screen.
#pragma once

#include <memory>

#include "platform/display.h"
#include "platform/environment.h"

namespace dayring {

// For the terminal the environment describes (TERM, COLORTERM, ...); throws DisplayUnavailable
// when standard output is not a terminal.
std::unique_ptr<Display> make_terminal_display(const Environment& environment);

}  // namespace dayring
