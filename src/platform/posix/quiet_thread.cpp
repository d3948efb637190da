#include "platform/quiet_thread.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace dayring {

// A new thread inherits its creator's mask, so the mask is full while it is made.
std::thread start_quiet_thread(std::function<void()> body) {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    struct Restore {
        sigset_t& mask;
        ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{previous};
    return std::thread(std::move(body));
}

// A pipe of its own: a byte written makes the read end readable until it is drained. Both ends
// never block, so a raise on a full pipe (the signal is raised already) is simply dropped.
WakeSignal::WakeSignal() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "wake signal");
    read_end_ = ends[0];
    write_end_ = ends[1];
}

WakeSignal::~WakeSignal() {
    ::close(read_end_);
    ::close(write_end_);
}

void WakeSignal::raise() noexcept {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(write_end_, &byte, 1);
}

void WakeSignal::clear() noexcept {
    char bytes[64];
    while (::read(read_end_, bytes, sizeof bytes) > 0) {
    }
}

bool readable_now(int descriptor) noexcept {
    pollfd watched{descriptor, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&watched, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready != 0;
}

}  // namespace dayring
