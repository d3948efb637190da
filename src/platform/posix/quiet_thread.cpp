#include "platform/quiet_thread.h"

#include <pthread.h>
#include <signal.h>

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

}  // namespace dayring
