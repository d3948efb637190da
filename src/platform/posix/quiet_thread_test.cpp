/*
 * Reads a thread's signal mask from inside its body, then compares the starter's mask before and
 * after the thread ran.
 */
#include "platform/quiet_thread.h"

#include <signal.h>

#include <gtest/gtest.h>

namespace dayring {
namespace {

bool blocks_every_signal(const sigset_t& mask) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH, SIGPIPE,
                             SIGXFSZ, SIGUSR1, SIGALRM})
        if (sigismember(&mask, signal) != 1) return false;
    return true;
}

// The thread takes no process signal, and its starter's mask is left as it was.
TEST(QuietThread, TakesNoSignalAndLeavesTheStartersMask) {
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    sigset_t inside;
    // Starts empty, so that a body that never ran fails the check below.
    sigemptyset(&inside);
    std::thread thread =
        start_quiet_thread([&] { pthread_sigmask(SIG_SETMASK, nullptr, &inside); });
    thread.join();
    EXPECT_TRUE(blocks_every_signal(inside));
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    // Every signal is compared, not only the listed ones, so a mask restored in part fails too.
    for (int signal = 1; signal < NSIG; ++signal)
        EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal;
}

}  // namespace
}  // namespace dayring
