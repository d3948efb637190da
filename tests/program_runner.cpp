/*
 * Runs the real program as a child process and gives tests what it left behind. A run forks,
 * points the child's standard streams at files and hands over to the exec step; the parent reaps
 * the child before reading those files back, so the output is complete. For tests that must act in
 * the middle of a run, an inotify watch queues the names of files appearing in a folder, and
 * waiting on a name also watches for the child's end. The text helpers mask the varying address in
 * a report so that it can be compared.
 */
#include "program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace dayring::testing {

namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

void exec_program(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                  const Environment& environment, int timeout_seconds) {
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(120);
    ::setenv("DAYRING_DISPLAY", "none", 1);
    ::unsetenv("DAYRING_SNAPSHOT");
    ::unsetenv("DAYRING_ADAPTER");
    // Applied after the defaults above, so a test's own entry wins: a DAYRING_SNAPSHOT given here
    // comes back after the unsetenv.
    for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
    std::string program = DAYRING_PROGRAM;
    // execv wants pointers to writable characters, so the copies own the bytes that argv points
    // into until the program is replaced.
    std::vector<std::string> words = arguments;
    std::vector<char*> argv{program.data()};
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::alarm(static_cast<unsigned>(timeout_seconds));
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

ProgramRun run_program(const ProgramInput& input) {
    TempFolder streams;
    const auto keys = streams.write("keys", input.keys);
    const auto out = streams.path() / "out";
    const auto err = streams.path() / "err";

    const pid_t child = ::fork();
    if (child == 0) {
        if (input.detach_terminal) ::setsid();
        if (input.close_input) {
            ::close(0);
        } else {
            // A file rather than a pipe: the program reads end of file after the last key instead
            // of blocking.
            const int in_fd = ::open(keys.c_str(), O_RDONLY);
            ::dup2(in_fd, 0);
        }
        const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        // Does not return, so the child never reaches the waitpid below.
        exec_program(input.folder, input.arguments, input.environment, input.timeout_seconds);
    }
    int wait_status = 0;
    ::waitpid(child, &wait_status, 0);
    ProgramRun run;
    // Only one of the two applies. A run that outlasts its timeout shows as signal SIGALRM with
    // status still -1.
    if (WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) run.signal = WTERMSIG(wait_status);
    run.output = read_file(out);
    run.errors = read_file(err);
    return run;
}

FileArrivals::FileArrivals(const std::filesystem::path& folder) {
    watch_ = ::inotify_init1(IN_CLOEXEC);
    if (watch_ >= 0)
        ::inotify_add_watch(watch_, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE);
}

FileArrivals::~FileArrivals() {
    if (watch_ >= 0) ::close(watch_);
}

bool FileArrivals::wait_for(const std::string& name, pid_t child) {
    if (watch_ < 0) return false;
    // Removes one matching name only; other names from the same read stay queued for later calls.
    const auto take = [&] {
        const auto at = std::find(arrived_.begin(), arrived_.end(), name);
        if (at == arrived_.end()) return false;
        arrived_.erase(at);
        return true;
    };
    if (take()) return true;
    // The descriptor turns readable when the child ends but does not reap it, so the caller can
    // still collect its status with waitpid.
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    bool found = false;
    bool child_ended = false;
    while (!found && !child_ended) {
        pollfd watched[2] = {{watch_, POLLIN, 0}, {ended, POLLIN, 0}};
        if (::poll(watched, ended >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Arrivals first: a child that wrote the file and then ended has still delivered it.
        if (watched[0].revents & POLLIN) {
            // Records vary in length: a fixed header, then len bytes of name including its
            // padding. With a 16-byte header and a name padded to 16, the next record starts 32
            // bytes on.
            alignas(inotify_event) char events[4096];
            const ssize_t length = ::read(watch_, events, sizeof events);
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if (event->len > 0) arrived_.emplace_back(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
            // Looked up only after the whole batch is queued, so names behind the wanted one are
            // not lost.
            found = take();
        } else if (ended >= 0 && (watched[1].revents & POLLIN)) {
            child_ended = true;
        }
    }
    if (ended >= 0) ::close(ended);
    return found;
}

bool FileArrivals::kill_after(int count, const std::function<std::string(int)>& name_of,
                              pid_t child, int& status) {
    bool waited = true;
    // Stops at the first file that fails to come. The child is not yet reaped even then, so its
    // pid still belongs to it when the kill follows.
    for (int number = 1; number <= count && waited; ++number)
        waited = wait_for(name_of(number), child);
    ::kill(child, SIGKILL);
    status = 0;
    ::waitpid(child, &status, 0);
    return waited;
}

std::string without_call_site(const std::string& output) {
    // Matches exactly four upper-case hex digits on each side, as in " at address 1A2B:00FF";
    // other forms stay as they are and fail the comparison.
    static const std::regex site(" at address [0-9A-F]{4}:[0-9A-F]{4}");
    return std::regex_replace(output, site, " at address ????:????");
}

std::string expected_report(const std::string& message) {
    return "\r\n" + message + " in module DAYRING  at address ????:????\r\n";
}

}  // namespace dayring::testing
