#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/console_host.h"
#include "platform/display.h"
#include "platform/file_system.h"

namespace dayring {

// The displays that need the host's graphics and terminal libraries, handed in by main so that
// the program's core does not depend on them.
struct RealDisplays {
    std::function<bool()> window_available;
    std::function<std::unique_ptr<Display>(const std::string& title)> open_window;
    std::function<std::unique_ptr<Display>()> open_terminal;
};

// The whole program: prepares the run, reads the command line, runs the phases and ends with
// the exit status (0 normal, 255 after a run-time error).
int run_program(int argc, char** argv, const RealDisplays& displays);

// The same program over the hosts given: the console, the files and the arguments that followed
// the program's name. run_program is this over the POSIX console and file system.
int run_program_on(ConsoleHost& console, FileSystem& files,
                   std::span<const char* const> arguments, const RealDisplays& displays);

}  // namespace dayring
