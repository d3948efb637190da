// A thread of the program's own that takes no process signals: the terminal's restoring, stop
// and continue, and the ignored interrupts stay the business of the thread that draws. Beside it
// what such a thread needs to tell the drawing thread, whose waits poll descriptors: a wake
// signal, and whether a read of a descriptor would wait.
#pragma once

#include <functional>
#include <thread>

namespace dayring {

// Starts body on a new thread with every signal blocked from its first instruction on; the
// calling thread's signal mask is as it was.
std::thread start_quiet_thread(std::function<void()> body);

// A descriptor that a poll finds readable from the moment another thread raises the signal
// until the waiting thread clears it. Raising and clearing never block; raising is safe in a
// signal handler. Construction throws
// std::system_error when the host has no descriptor to give.
class WakeSignal {
  public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    int descriptor() const noexcept { return read_end_; }
    void raise() noexcept;
    void clear() noexcept;

  private:
    int read_end_ = -1;
    int write_end_ = -1;
};

// Whether a read of the descriptor would return at once (bytes waiting, its end, or an error).
bool readable_now(int descriptor) noexcept;

}  // namespace dayring
