/*
 * Frees descriptor 0 for keys when a log is piped in: the input moves to a higher descriptor,
 * returned as a /dev/fd path, and 0 is put on the terminal.
 */
#include "platform/posix/standard_input_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace dayring {

namespace {

int open_retrying(const char* path, int flags) {
    int fd;
    do {
        fd = ::open(path, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

std::optional<std::string> move_standard_input_aside() {
    // At least 3, so the copy never lands on a standard stream's number.
    const int log = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (log < 0) return std::nullopt;
    int keys = open_retrying("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keys < 0) keys = open_retrying("/dev/null", O_RDONLY | O_CLOEXEC);
    if (keys < 0 || ::dup2(keys, STDIN_FILENO) < 0) {
        if (keys >= 0) ::close(keys);
        ::close(log);
        return std::nullopt;
    }
    ::close(keys);
    return "/dev/fd/" + std::to_string(log);
}

}  // namespace dayring
