#pragma once

namespace dayring {

// The whole program: prepares the run, reads the command line, runs the phases and ends with
// the exit status (0 normal, 255 after a run-time error).
int run_program(int argc, char** argv);

}  // namespace dayring
