#include "driver/program.h"

namespace dayring {

int run_program(int, char**) { return 0; }

}  // namespace dayring
