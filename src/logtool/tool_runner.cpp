/*
 * Forks a child that runs the log program with its standard input and error bound to files in a
 * temporary folder, and its output to a file or a pipe. The parent drains the pipe, if there is
 * one, before it waits for the child, then reads the files back.
 */
#include "logtool/tool_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "tests/program_runner.h"

namespace dayring::testing {

namespace {

std::string read_all(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

}  // namespace

ToolRun run_tool(const ToolInput& input) {
    TempFolder streams;
    const auto in = streams.write("in", input.input);
    const auto out = streams.path() / "out";
    const auto err = streams.path() / "err";
    int pipe_ends[2] = {-1, -1};
    // Close-on-exec drops both original ends at execv; the copy dup2 puts on descriptor 1 stays
    // open.
    if (input.output_to_pipe && ::pipe2(pipe_ends, O_CLOEXEC) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(::open(in.c_str(), O_RDONLY), 0);
        if (input.output_to_pipe)
            ::dup2(pipe_ends[1], 1);
        else
            ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        if (::chdir(input.folder.c_str()) != 0) ::_exit(120);
        ::setenv("TZ", "UTC", 1);
        // Set after TZ, so a TZ named by the test replaces UTC.
        for (const auto& [name, value] : input.environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        std::string program = DAYRING_LOG_PROGRAM;
        std::vector<std::string> words = input.arguments;
        // These pointers lead into program and words, which must stay unchanged until execv.
        std::vector<char*> argv{program.data()};
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        ::alarm(60);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ToolRun run;
    // The parent's write end must close first, or read would never report the end.
    if (input.output_to_pipe) {
        ::close(pipe_ends[1]);
        char part[65536];
        for (;;) {
            const ssize_t count = ::read(pipe_ends[0], part, sizeof part);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            run.output.append(part, static_cast<size_t>(count));
        }
        ::close(pipe_ends[0]);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal, such as SIGALRM after 60 seconds, keeps status -1.
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (!input.output_to_pipe) run.output = read_all(out);
    run.errors = read_all(err);
    return run;
}

}  // namespace dayring::testing
