#include "platform/terminal/terminal_display.h"

namespace dayring {

std::unique_ptr<Display> make_terminal_display() {
    throw DisplayUnavailable{"no terminal display in this build"};
}

}  // namespace dayring
