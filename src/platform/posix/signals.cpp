#include "platform/posix/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/posix/terminal_guardian.h"
#include "platform/posix/terminal_state.h"
#include "platform/posix/unnamed_file.h"
#include "platform/quiet_thread.h"

namespace dayring {

namespace {

// Signals whose default action ends the process and which the program can catch: the
// terminal is given back, then the process dies of the signal, so that its parent sees how
// it ended. The first ones arrive from outside (with every real-time signal beside them), the
// last ones are faults of the process (SIGTRAP: a library's fatal error, GLib's among them).
constexpr int OutsideEndings[] = {SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                  SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
constexpr int FaultEndings[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

bool is_fault(int number) {
    for (const int fault : FaultEndings)
        if (number == fault) return true;
    return false;
}

// Temporary files being written; a handler removes every name marked Registered.
enum SlotState { Free, Claimed, Registered };
struct TemporarySlot {
    std::atomic<int> state{Free};
    char name[PATH_MAX];
};
TemporarySlot temporary_slots[4];

volatile sig_atomic_t redraw_pending = 0;
std::atomic<WakeSignal*> picture_wake{nullptr};

pid_t process_id = 0;
long main_thread_id = 0;

// A fault handler must run even when the fault is a stack that overflowed.
alignas(16) char fault_stack[64 * 1024];

long this_thread_id() { return ::syscall(SYS_gettid); }

// A signal from outside that landed on a helper thread (chafa's workers) is handed to the
// program's own thread, which then stops in the middle of whatever it writes.
bool handed_to_main_thread(int number) {
    if (main_thread_id == 0 || this_thread_id() == main_thread_id) return false;
    ::syscall(SYS_tgkill, process_id, main_thread_id, number);
    return true;
}

void remove_temporary_files() {
    for (TemporarySlot& slot : temporary_slots)
        if (slot.state.load() == Registered) ::unlink(slot.name);
}

void die_of(int number) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(number, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(number);
}

void end_on_outside_signal(int number) {
    const int saved_errno = errno;
    if (handed_to_main_thread(number)) {
        errno = saved_errno;
        return;
    }
    restore_terminal();
    remove_temporary_files();
    die_of(number);
}

void end_on_fault(int number) {
    restore_terminal();
    remove_temporary_files();
    die_of(number);
}

void wake_picture() {
    redraw_pending = 1;
    if (WakeSignal* wake = picture_wake.load()) wake->raise();
}

void stop_on_signal(int number) {
    const int saved_errno = errno;
    if (!handed_to_main_thread(number)) {
        suspend_terminal();
        ::raise(SIGSTOP);
        // Continued: the continue's own handler runs as soon as this one returns.
    }
    errno = saved_errno;
}

void continue_on_signal(int number) {
    const int saved_errno = errno;
    if (!handed_to_main_thread(number)) {
        resume_terminal();
        wake_picture();
    }
    errno = saved_errno;
}

void on_resize(int number) {
    const int saved_errno = errno;
    // On the program's own thread only, which cannot be ending the wake signal meanwhile.
    if (!handed_to_main_thread(number)) wake_picture();
    errno = saved_errno;
}

// Every handled signal is held back while any handler runs, so that no two of them mix.
sigset_t handled_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int number : OutsideEndings) sigaddset(&set, number);
    for (const int number : FaultEndings) sigaddset(&set, number);
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) sigaddset(&set, number);
    for (const int number : {SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&set, number);
    return set;
}

void handle(int number, void (*handler)(int), int flags) {
    // A signal the program was started with ignored (nohup) stays ignored.
    struct sigaction found {};
    if (::sigaction(number, nullptr, &found) == 0 && found.sa_handler == SIG_IGN &&
        !is_fault(number))
        return;
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = handled_signals();
    // Reads and writes elsewhere carry on through a resize or a stop; poll is never restarted,
    // so a wait still wakes up.
    action.sa_flags = SA_RESTART | flags;
    ::sigaction(number, &action, nullptr);
}

void ignore(int number) { ::signal(number, SIG_IGN); }

}  // namespace

void install_signal_handlers() {
    process_id = ::getpid();
    main_thread_id = this_thread_id();
    ignore(SIGINT);
    ignore(SIGPIPE);
    ignore(SIGXFSZ);
    stack_t stack{};
    stack.ss_sp = fault_stack;
    stack.ss_size = sizeof fault_stack;
    const bool own_stack = ::sigaltstack(&stack, nullptr) == 0;
    for (const int number : OutsideEndings) handle(number, end_on_outside_signal, 0);
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number)
        handle(number, end_on_outside_signal, 0);
    for (const int number : FaultEndings) handle(number, end_on_fault, own_stack ? SA_ONSTACK : 0);
    handle(SIGTSTP, stop_on_signal, 0);
    handle(SIGCONT, continue_on_signal, 0);
    handle(SIGWINCH, on_resize, 0);
}

namespace {

// Makes a file under a name (make gives 0 or a descriptor, or -1 with errno set) and notes the
// name, so that a signal ending the program removes it. The two happen with the ending signals
// held back: a signal between them would otherwise leave the file behind. Nothing here can
// block for long.
template <typename Make>
int noted_temporary_file(const std::string& name, Make make) {
    TemporarySlot* slot = nullptr;
    if (name.size() < sizeof slot->name) {
        for (TemporarySlot& candidate : temporary_slots) {
            int free = Free;
            if (candidate.state.compare_exchange_strong(free, Claimed)) {
                slot = &candidate;
                break;
            }
        }
    }
    const sigset_t held = handled_signals();
    sigset_t saved;
    ::pthread_sigmask(SIG_BLOCK, &held, &saved);
    const int made = make();
    const int saved_errno = errno;
    if (slot != nullptr) {
        if (made >= 0) {
            std::memcpy(slot->name, name.c_str(), name.size() + 1);
            slot->state = Registered;
            guardian_temporary(name, true);
        } else {
            slot->state = Free;
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    errno = saved_errno;
    return made;
}

}  // namespace

int create_temporary_file(std::string& name_template) {
    return noted_temporary_file(name_template,
                                [&name_template] { return ::mkstemp(name_template.data()); });
}

bool link_temporary_file(int fd, std::string& name_template) {
    const std::string pattern = name_template;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name_template = fresh_name(pattern);
        const int linked = noted_temporary_file(
            name_template, [&] { return link_unnamed_file(fd, name_template) ? 0 : -1; });
        if (linked == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

void forget_temporary_file(const std::string& name) {
    for (TemporarySlot& slot : temporary_slots) {
        if (slot.state.load() == Registered && name == slot.name) {
            guardian_temporary(name, false);
            slot.state = Free;
            return;
        }
    }
}

void watch_terminal_picture(WakeSignal* wake) {
    redraw_pending = 0;
    picture_wake = wake;
}

bool take_picture_redraw() {
    if (redraw_pending == 0) return false;
    redraw_pending = 0;
    return true;
}

}  // namespace dayring
