// Writing a whole buffer to a descriptor: to a terminal (what cannot be written in time is
// lost) or to a file or pipe (every byte, or a failure to report).
#pragma once

#include <string_view>

namespace dayring {

// Writes all of bytes to fd: an interrupted write is retried, a descriptor that cannot take more
// yet is waited on for up to a second; any other failure (a terminal or reader that has gone
// away) loses the rest. Safe to call from a signal handler.
void write_all(int fd, std::string_view bytes);

// Writes all of bytes to fd, retrying interrupted writes and waiting while a descriptor that
// does not block is full; false with errno set when fd refuses them.
bool write_whole(int fd, std::string_view bytes);

}  // namespace dayring
