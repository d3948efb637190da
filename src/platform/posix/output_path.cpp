/*
 * Resolves an output path one symbolic link at a time until it reaches a missing name or something
 * that is not a link. What it reaches is compared by device and inode with the inputs, then with
 * the standard streams, and only then judged by its type. Nothing is opened or created here, so
 * the answer describes the moment of the check.
 */
#include "platform/posix/output_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace dayring {

namespace {

// As many links as the kernel itself follows before it gives up.
constexpr int MostLinks = 40;

// Keeps the slash so that a link's text can be appended directly: "out/day.png" gives "out/",
// while "day.png" gives an empty string.
std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

OutputPath refused(std::string reason) {
    OutputPath output;
    output.refusal = std::move(reason);
    return output;
}

}  // namespace

std::optional<std::string> standard_stream_refusal(const FileIdentity& identity) {
    struct Stream {
        int fd;
        const char* name;
        bool pipe_too;
    };
    constexpr Stream Streams[] = {{STDIN_FILENO, "the run's standard input", true},
                                  {STDOUT_FILENO, "the run's standard output", false},
                                  {STDERR_FILENO, "the run's standard error", false}};
    for (const Stream& stream : Streams) {
        struct stat status {};
        // A closed stream has no file to protect, so it is passed over.
        if (::fstat(stream.fd, &status) != 0) continue;
        // A device is refused for what it is, whichever stream it is behind.
        const bool kind =
            S_ISREG(status.st_mode) ||
            (stream.pipe_too && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)));
        if (!kind) continue;
        if (FileIdentity{static_cast<uint64_t>(status.st_dev),
                         static_cast<uint64_t>(status.st_ino)} == identity)
            return std::string(stream.name);
    }
    return std::nullopt;
}

std::optional<FileIdentity> file_identity(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

OutputPath check_output_path(const std::string& path, std::span<const FileIdentity> inputs,
                             FifoOutput fifo) {
    std::string target = path;
    for (int links = 0;; ++links) {
        struct stat status {};
        if (::lstat(target.c_str(), &status) != 0) {
            // Nothing there yet: the file is made.
            if (errno == ENOENT) return {target, false, std::nullopt};
            return refused(std::strerror(errno));
        }
        if (S_ISLNK(status.st_mode)) {
            // Forty links are followed; a forty-first, or a loop, ends here.
            if (links == MostLinks) return refused(std::strerror(ELOOP));
            std::vector<char> named(static_cast<size_t>(status.st_size) + 256);
            const ssize_t length = ::readlink(target.c_str(), named.data(), named.size());
            if (length < 0) return refused(std::strerror(errno));
            // readlink cuts a long target short without an error, so a completely filled buffer
            // counts as too long.
            if (static_cast<size_t>(length) >= named.size())
                return refused(std::strerror(ENAMETOOLONG));
            const std::string link(named.data(), static_cast<size_t>(length));
            // A relative link starts from the folder that holds it: "out/day.png" linking to
            // "../a.png" becomes "out/../a.png".
            target = link.starts_with('/') ? link : folder_of(target) + link;
            continue;
        }
        const FileIdentity identity{static_cast<uint64_t>(status.st_dev),
                                    static_cast<uint64_t>(status.st_ino)};
        // Both identity checks must come before the type checks, because an input is often a
        // regular file and would otherwise be accepted.
        if (std::find(inputs.begin(), inputs.end(), identity) != inputs.end())
            return refused("a file this run reads");
        if (auto stream = standard_stream_refusal(identity)) return refused(std::move(*stream));
        if (S_ISREG(status.st_mode)) return {target, false, std::nullopt};
        if (S_ISFIFO(status.st_mode) && fifo == FifoOutput::InPlace)
            return {target, true, std::nullopt};
        return refused("not a regular file");
    }
}

}  // namespace dayring
