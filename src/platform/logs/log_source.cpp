/*
 * Reads a log from a named file or from standard input through one ByteSource over a descriptor.
 * open_log_source returns either a source or the reason there is none; later failures come out of
 * read. Size and modification time are taken once, at opening, so a log that grows meanwhile can
 * be read past its known size.
 */
#include "platform/logs/log_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace dayring::posix {

namespace {

class FileSource : public ByteSource {
  public:
    FileSource(int fd, std::string name, bool owned)
        : fd_(fd), name_(std::move(name)), owned_(owned) {
        struct stat info;
        // Both stay nullopt for a pipe or a terminal; standard input redirected from a regular
        // file has them.
        if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
            mtime_ = info.st_mtim.tv_sec;
            size_ = static_cast<uint64_t>(info.st_size);
        }
    }
    ~FileSource() override {
        if (owned_) ::close(fd_);
    }

    SourceRead read(char* bytes, size_t size) override {
        for (;;) {
            const ssize_t count = ::read(fd_, bytes, size);
            if (count > 0) {
                position_ += static_cast<uint64_t>(count);
                return {SourceRead::Kind::Data, static_cast<size_t>(count), {}};
            }
            if (count == 0) return {};
            // The signal came before any byte was read, so asking again loses nothing.
            if (errno == EINTR) continue;
            return {SourceRead::Kind::Failed, 0, std::strerror(errno)};
        }
    }
    const std::string& name() const override { return name_; }
    std::optional<int64_t> modification_time() const override { return mtime_; }
    std::optional<uint64_t> known_size() const override { return size_; }
    uint64_t position() const override { return position_; }

  private:
    int fd_;
    std::string name_;
    bool owned_;
    std::optional<int64_t> mtime_;
    std::optional<uint64_t> size_;
    uint64_t position_ = 0;
};

}  // namespace

OpenedSource open_log_source(const std::string& path) {
    if (path == "-") {
        auto source = std::make_unique<FileSource>(STDIN_FILENO, "standard input", false);
        return {std::move(source), {}};
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {nullptr, std::strerror(errno)};
    struct stat info;
    // Opening a directory for reading succeeds and only reading it fails, so it is refused here.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return {nullptr, std::strerror(EISDIR)};
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return {std::make_unique<FileSource>(fd, path, true), {}};
}

int64_t present_time() { return static_cast<int64_t>(std::time(nullptr)); }

std::optional<FileIdentity> log_identity(const std::string& path) {
    struct stat info;
    const int status = path == "-" ? ::fstat(STDIN_FILENO, &info) : ::stat(path.c_str(), &info);
    if (status != 0) return std::nullopt;
    // An inode number is unique only within its device, so comparing two logs takes both.
    return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

}  // namespace dayring::posix
