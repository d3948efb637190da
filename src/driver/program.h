#pragma once

#include <span>

#include "platform/host.h"

namespace dayring {

// The whole program: prepares the run, reads the command line, runs the phases and ends with
// the exit status (0 normal, 255 after a run-time error).
int run_program(int argc, char** argv, const DisplayOpeners& displays);

// The same program over the host given, with the arguments that followed the program's name.
// run_program is this over the POSIX console, file system and the process's environment. With
// log_from_standard_input the first argument is the path that reads standard input, and the
// log is named `-` wherever its name is shown (labels, title, hints).
int run_program_on(Host& host, std::span<const char* const> arguments,
                   bool log_from_standard_input = false);

}  // namespace dayring
