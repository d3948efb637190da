#include "platform/posix/unnamed_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

namespace dayring {

int open_unnamed_file([[maybe_unused]] const std::string& folder) {
#if defined(O_TMPFILE)
    const std::string where = folder.empty() ? std::string(".") : folder;
    int fd;
    do {
        fd = ::open(where.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
#else
    errno = EOPNOTSUPP;
    return -1;
#endif
}

bool link_unnamed_file(int fd, const std::string& name) {
    // The file's own entry in /proc links it for anyone who holds it; linking the descriptor
    // itself (AT_EMPTY_PATH) is what is left where /proc is not mounted, though it may ask for
    // privileges the process lacks.
    const std::string own = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, own.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != ENOENT) return false;
    if (::access("/proc/self/fd", F_OK) == 0) {
        errno = ENOENT;
        return false;
    }
#if defined(AT_EMPTY_PATH)
    return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
#else
    errno = ENOENT;
    return false;
#endif
}

std::string fresh_name(const std::string& name_template) {
    static std::atomic<uint64_t> counter{0};
    constexpr std::string_view Digits =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    uint64_t value = (static_cast<uint64_t>(::getpid()) << 32) ^ (counter++ * 0x9E3779B97F4A7C15u);
    std::string name = name_template;
    for (size_t at = name.size(); at > 0 && name[at - 1] == 'X'; --at) {
        name[at - 1] = Digits[value % Digits.size()];
        value /= Digits.size();
    }
    return name;
}

}  // namespace dayring
