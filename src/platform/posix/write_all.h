// Writing a whole buffer to a descriptor, the one way the program does it.
#pragma once

#include <string_view>

namespace dayring {

// Writes all of bytes to fd: an interrupted write is retried, a descriptor that cannot take more
// yet is waited on for up to a second; any other failure (a terminal or reader that has gone
// away) loses the rest. Safe to call from a signal handler.
void write_all(int fd, std::string_view bytes);

}  // namespace dayring
