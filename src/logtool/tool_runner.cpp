/*
 * Runs the program in a child process whose three standard streams are files in a temporary
 * folder, waits for it to end, and only then reads the files back. With files and not pipes, large
 * output cannot block the child while the parent waits.
 */
#include "logtool/tool_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(::open(in.c_str(), O_RDONLY), 0);
        ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        // The streams are opened before the folder changes, so their paths still mean what they
        // meant in the parent.
        if (::chdir(input.folder.c_str()) != 0) ::_exit(120);
        ::setenv("TZ", "UTC", 1);
        // Set after TZ and with overwriting on, so a TZ in the input wins.
        for (const auto& [name, value] : input.environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        std::string program = DAYRING_LOG_PROGRAM;
        std::vector<std::string> words = input.arguments;
        std::vector<char*> argv{program.data()};
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        ::alarm(60);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ToolRun run;
    // A child ended by a signal, such as the alarm after 60 seconds, keeps the -1.
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.output = read_all(out);
    run.errors = read_all(err);
    return run;
}

}  // namespace dayring::testing
