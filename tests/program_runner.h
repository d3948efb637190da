// Runs the real dayring program with redirected standard streams, for end-to-end tests.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "temp_folder.h"

namespace dayring::testing {

struct ProgramRun {
    int status = -1;     // exit status, or -1 when the program died of a signal
    int signal = 0;      // the signal that ended it, if any
    std::string output;  // standard output, byte for byte
    std::string errors;  // standard error
};

struct ProgramInput {
    std::vector<std::string> arguments;
    std::string keys;                    // standard input (a file holding these bytes)
    bool close_input = false;            // standard input closed instead
    std::filesystem::path folder = ".";  // current directory of the run
    // Environment on top of the test's own; DAYRING_DISPLAY defaults to none.
    std::vector<std::pair<std::string, std::string>> environment;
    int timeout_seconds = 60;
    // Started in a session of its own, without a controlling terminal.
    bool detach_terminal = false;
};

ProgramRun run_program(const ProgramInput& input);

using Environment = std::vector<std::pair<std::string, std::string>>;

// In a child process: becomes the program, run on the arguments in folder (an empty path: where
// the child stands), without a display, snapshot or adapter unless the environment names them,
// ended by SIGALRM after timeout_seconds. Never returns: status 120 when the folder cannot be
// entered, 127 when the program cannot be started.
[[noreturn]] void exec_program(const std::filesystem::path& folder,
                               const std::vector<std::string>& arguments,
                               const Environment& environment = {}, int timeout_seconds = 60);

// Watches a folder for files that arrive whole in it (a snapshot is linked or renamed into place,
// written before it has its name), so that a test waits on the arrival itself. Made before the
// program starts, it misses none.
class FileArrivals {
  public:
    explicit FileArrivals(const std::filesystem::path& folder);
    ~FileArrivals();
    FileArrivals(const FileArrivals&) = delete;
    FileArrivals& operator=(const FileArrivals&) = delete;
    // Blocks until the next arrival of a file of that name: true; false when the child process
    // ends first.
    bool wait_for(const std::string& name, pid_t child);
    // Waits for the files name_of(1) to name_of(count), then kills the child with SIGKILL and
    // reaps it, its status in `status`: true when every file came before the child ended.
    bool kill_after(int count, const std::function<std::string(int)>& name_of, pid_t child,
                    int& status);

  private:
    int watch_ = -1;
    std::vector<std::string> arrived_;  // read from the watch, not yet waited for
};

// The program's report line without its call-site digits: "\r\nFile not found in module
// DAYRING  at address ????:????\r\n" becomes comparable with report_of(53) etc.
std::string without_call_site(const std::string& output);
std::string expected_report(const std::string& message);

}  // namespace dayring::testing
