#include "platform/terminal/terminal_state.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/posix/write_all.h"

namespace dayring {

namespace {

// Plain storage only: a signal handler may read these at any moment.
char leave_sequence[256];
std::atomic<size_t> leave_length{0};

termios saved_input_mode;
std::atomic<bool> input_is_raw{false};

}  // namespace

void set_terminal_leave_sequence(std::string_view bytes) {
    leave_length = 0;
    const size_t length = std::min(bytes.size(), sizeof leave_sequence);
    std::memcpy(leave_sequence, bytes.data(), length);
    leave_length = length;
}

void leave_terminal_picture() {
    const size_t length = leave_length.exchange(0);
    if (length > 0) write_all(STDOUT_FILENO, std::string_view(leave_sequence, length));
}

bool enter_raw_input() {
    termios mode;
    if (::tcgetattr(STDIN_FILENO, &mode) != 0) return false;
    saved_input_mode = mode;
    // Keys arrive one by one, unechoed, and Ctrl-C, Ctrl-Z and Ctrl-\ are keys, not signals.
    // Output processing stays as it was, so the terminal's own line ends keep working.
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    // Keys typed before the program started stay waiting: nothing is flushed.
    if (::tcsetattr(STDIN_FILENO, TCSADRAIN, &mode) != 0) return false;
    input_is_raw = true;
    return true;
}

void restore_terminal_input() {
    if (input_is_raw.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_input_mode);
}

void restore_terminal() {
    leave_terminal_picture();
    restore_terminal_input();
}

}  // namespace dayring
