#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/signals.h"
#include "platform/posix/terminal_guardian.h"
#include "platform/posix/terminal_state.h"
#include "platform/posix/write_all.h"
#include "platform/standard_streams.h"

namespace dayring {

namespace {

// A standard stream the program was started without is opened on /dev/null, so that no file
// the program opens later takes its number: closed input then reads as its end (a log's bytes
// are never taken for keys), closed output swallows what is written.
void fill_closed_standard_streams() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

class PosixStreams final : public StandardStreams {
  public:
    PosixStreams()
        : input_terminal_(::isatty(STDIN_FILENO) == 1),
          output_terminal_(::isatty(STDOUT_FILENO) == 1) {}

    bool input_is_terminal() const override { return input_terminal_; }
    bool output_is_terminal() const override { return output_terminal_; }

    void prepare() override {
        // Before the terminal is touched, so that the guardian keeps its mode as found.
        if (input_terminal_ || output_terminal_) start_terminal_guardian();
        install_signal_handlers();
        if (input_terminal_) enter_raw_input();
    }

    void restore() override { restore_terminal(); }

    void write_output(std::string_view bytes) override { write_all(STDOUT_FILENO, bytes); }

    void write_error_line(std::string_view line) override {
        std::string text(line);
        text += '\n';
        write_all(STDERR_FILENO, text);
    }

    int read_waiting(char* bytes, int size) override {
        if (!wait_input(0)) return 0;
        for (;;) {
            const ssize_t count = ::read(STDIN_FILENO, bytes, static_cast<size_t>(size));
            if (count < 0 && errno == EINTR) continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
            return count <= 0 ? -1 : static_cast<int>(count);
        }
    }

    int read_byte() override {
        unsigned char byte;
        for (;;) {
            const ssize_t count = ::read(STDIN_FILENO, &byte, 1);
            if (count < 0 && errno == EINTR) continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                wait_input(-1);
                continue;
            }
            return count == 1 ? byte : -1;
        }
    }

    bool wait_input(int timeout_ms) override {
        pollfd watched{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&watched, 1, timeout_ms);
        // End of input and errors count as readable: the read that follows reports them.
        return ready > 0;
    }

    int input_fd() const override { return STDIN_FILENO; }

  private:
    bool input_terminal_;
    bool output_terminal_;
};

}  // namespace

std::unique_ptr<StandardStreams> make_posix_streams() {
    fill_closed_standard_streams();
    return std::make_unique<PosixStreams>();
}

}  // namespace dayring
