/*
 * Asks the system afresh on each call and keeps nothing between calls.
 */
#include "platform/logs/terminal_status.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

namespace dayring::posix {

bool standard_error_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

int standard_error_columns() {
    winsize size{};
    // A terminal can answer with zero columns, which counts as not telling.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

double monotonic_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace dayring::posix
