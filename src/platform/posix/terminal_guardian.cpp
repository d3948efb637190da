#include "platform/posix/terminal_guardian.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/write_all.h"

namespace dayring {

namespace {

// One message: its kind, two bytes of length, the bytes. A message never exceeds what one write
// to a pipe delivers whole, so messages from several threads never mix.
enum Kind : char {
    RawOn = 'R',
    RawOff = 'C',
    PictureShown = 'P',
    PictureAgain = 'S',
    PictureLeft = 'H',
    TemporaryMade = 'T',
    TemporaryGone = 'F',
};
constexpr size_t HeaderBytes = 3;
constexpr size_t MostPayload = PIPE_BUF - HeaderBytes;

std::atomic<int> writer{-1};
std::atomic<bool> started{false};

void tell(Kind kind, std::string_view payload = {}) {
    const int fd = writer.load();
    if (fd < 0 || payload.size() > MostPayload) return;
    char message[PIPE_BUF];
    message[0] = kind;
    message[1] = static_cast<char>(payload.size() & 0xFF);
    message[2] = static_cast<char>(payload.size() >> 8);
    if (!payload.empty()) std::memcpy(message + HeaderBytes, payload.data(), payload.size());
    // The pipe never blocks the program: a guardian that is gone or full is simply not told.
    const size_t length = HeaderBytes + payload.size();
    while (::write(fd, message, length) < 0 && errno == EINTR) {
    }
}

// What the guardian knows of the program's changes to the terminal and the disk.
struct Watched {
    bool raw = false;
    bool picture = false;
    std::string leave;
    std::vector<std::string> temporaries;

    void apply(char kind, std::string_view payload) {
        switch (kind) {
            case RawOn:
                raw = true;
                break;
            case RawOff:
                raw = false;
                break;
            case PictureShown:
                leave.assign(payload);
                picture = true;
                break;
            case PictureAgain:
                picture = true;
                break;
            case PictureLeft:
                picture = false;
                break;
            case TemporaryMade:
                temporaries.emplace_back(payload);
                break;
            case TemporaryGone: {
                const auto found = std::find(temporaries.begin(), temporaries.end(), payload);
                if (found != temporaries.end()) temporaries.erase(found);
                break;
            }
            default:
                break;
        }
    }
};

// A standard stream the guardian keeps only when it is a terminal; anything else (a pipe that a
// reader waits to see closed) is let go at once.
void keep_if_terminal(int fd, int flags) {
    if (::isatty(fd) == 1) return;
    const int null = ::open("/dev/null", flags);
    if (null >= 0 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
    }
}

// The terminal's mode as the program found it, taken before the guardian is forked: the
// guardian runs on its own time, and the program may have changed the mode by then.
[[noreturn]] void guard(int reader, const termios& original, bool has_mode) {
    ::setsid();
    // Every signal the terminal or the shell might send is for the program, not for this.
    for (int number = 1; number < NSIG; ++number)
        if (number != SIGKILL && number != SIGSTOP && number != SIGSEGV && number != SIGBUS &&
            number != SIGFPE && number != SIGILL && number != SIGABRT && number != SIGTRAP &&
            number != SIGSYS && number != SIGCHLD)
            ::signal(number, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    keep_if_terminal(STDIN_FILENO, O_RDONLY);
    keep_if_terminal(STDOUT_FILENO, O_WRONLY);
    ::dup2(reader, 3);
    reader = 3;
    ::close_range(4, ~0U, 0);
    keep_if_terminal(STDERR_FILENO, O_WRONLY);

    Watched watched;
    std::string pending;
    char bytes[PIPE_BUF];
    for (;;) {
        const ssize_t count = ::read(reader, bytes, sizeof bytes);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        pending.append(bytes, static_cast<size_t>(count));
        while (pending.size() >= HeaderBytes) {
            const size_t length = static_cast<unsigned char>(pending[1]) |
                                  static_cast<size_t>(static_cast<unsigned char>(pending[2])) << 8;
            if (pending.size() < HeaderBytes + length) break;
            watched.apply(pending[0], std::string_view(pending).substr(HeaderBytes, length));
            pending.erase(0, HeaderBytes + length);
        }
    }
    // The program is gone. Undo what it left, in the order its own end would; the mode at once,
    // since a terminal held by flow control would keep a draining guardian for ever (raw mode
    // touches no output setting, so what is still to be shown is shown alike).
    if (watched.picture) write_all(STDOUT_FILENO, watched.leave);
    if (watched.raw && has_mode) ::tcsetattr(STDIN_FILENO, TCSANOW, &original);
    for (const std::string& name : watched.temporaries) ::unlink(name.c_str());
    ::_exit(0);
}

}  // namespace

bool start_terminal_guardian() {
    if (started.exchange(true)) return writer.load() >= 0;
    termios original{};
    const bool has_mode = ::tcgetattr(STDIN_FILENO, &original) == 0;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    // Twice forked: the guardian is nobody's child but init's, so it is never left a zombie and
    // never mistaken for one of the program's own children.
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    if (middle == 0) {
        ::close(ends[1]);
        if (::fork() == 0) guard(ends[0], original, has_mode);
        ::_exit(0);
    }
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    writer = ends[1];
    return true;
}

void guardian_raw_input(bool raw) { tell(raw ? RawOn : RawOff); }
void guardian_picture_shown(std::string_view leave) { tell(PictureShown, leave); }
void guardian_picture_again() { tell(PictureAgain); }
void guardian_picture_left() { tell(PictureLeft); }
void guardian_temporary(std::string_view name, bool registered) {
    tell(registered ? TemporaryMade : TemporaryGone, name);
}

}  // namespace dayring
