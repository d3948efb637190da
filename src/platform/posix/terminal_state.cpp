#include "platform/posix/terminal_state.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/posix/terminal_guardian.h"
#include "platform/posix/write_all.h"

namespace dayring {

namespace {

// Plain storage only: a signal handler may read these at any moment.
struct Sequence {
    char bytes[256];
    std::atomic<size_t> length{0};

    void set(std::string_view text) {
        length = 0;
        const size_t count = std::min(text.size(), sizeof bytes);
        std::memcpy(bytes, text.data(), count);
        length = count;
    }
};
Sequence enter_sequence;
Sequence leave_sequence;

enum PictureState { NoPicture, PictureShown, PictureSuspended };
std::atomic<int> picture_state{NoPicture};

termios saved_input_mode;
termios raw_input_mode;
std::atomic<bool> raw_wanted{false};  // the program runs with raw input
std::atomic<bool> input_is_raw{false};

void write_sequence(const Sequence& sequence) {
    write_all(STDOUT_FILENO, std::string_view(sequence.bytes, sequence.length.load()));
}

}  // namespace

void set_terminal_picture(std::string_view enter, std::string_view leave) {
    picture_state = NoPicture;
    enter_sequence.set(enter);
    leave_sequence.set(leave);
    picture_state = PictureShown;
    guardian_picture_shown(leave.substr(0, sizeof leave_sequence.bytes));
}

void leave_terminal_picture() {
    if (picture_state.exchange(NoPicture) == PictureShown) {
        write_sequence(leave_sequence);
        guardian_picture_left();
    }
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
    raw_input_mode = mode;
    // Keys typed before the program started stay waiting: nothing is flushed.
    if (::tcsetattr(STDIN_FILENO, TCSADRAIN, &mode) != 0) return false;
    raw_wanted = true;
    input_is_raw = true;
    guardian_raw_input(true);
    return true;
}

void restore_terminal_input() {
    raw_wanted = false;
    if (input_is_raw.exchange(false)) {
        ::tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_input_mode);
        guardian_raw_input(false);
    }
}

void restore_terminal() {
    leave_terminal_picture();
    restore_terminal_input();
}

void suspend_terminal() {
    int shown = PictureShown;
    if (picture_state.compare_exchange_strong(shown, PictureSuspended)) {
        write_sequence(leave_sequence);
        guardian_picture_left();
    }
    if (input_is_raw.exchange(false)) {
        ::tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_input_mode);
        guardian_raw_input(false);
    }
}

void resume_terminal() {
    if (raw_wanted && ::tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_input_mode) == 0) {
        input_is_raw = true;
        guardian_raw_input(true);
    }
    if (picture_state != NoPicture) {
        picture_state = PictureShown;
        guardian_picture_again();
        write_sequence(enter_sequence);
    }
}

}  // namespace dayring
