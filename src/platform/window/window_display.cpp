#include "platform/window/window_display.h"

namespace dayring {

bool window_available() { return false; }

std::unique_ptr<Display> make_window_display(const std::string&) {
    throw DisplayUnavailable{"no window display in this build"};
}

}  // namespace dayring
