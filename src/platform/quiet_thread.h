// A thread of the program's own that takes no process signals: the terminal's restoring, stop
// and continue, and the ignored interrupts stay the business of the thread that draws.
#pragma once

#include <functional>
#include <thread>

namespace dayring {

// Starts body on a new thread with every signal blocked from its first instruction on; the
// calling thread's signal mask is as it was.
std::thread start_quiet_thread(std::function<void()> body);

}  // namespace dayring
