/*
 * Follows growing files by alternating two phases: the caller reads each source until it gives
 * nothing more, then calls wait(), which sleeps on inotify and afterwards has every file check
 * itself. The check only sets flags and, after a truncation, rewinds; the next read() acts on them
 * and announces a restart before any bytes of the new content.
 */
#include "platform/logs/file_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dayring::posix {

class FollowedFile : public ByteSource {
  public:
    FollowedFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) { remember(); }
    ~FollowedFile() override {
        if (fd_ >= 0) ::close(fd_);
    }

    SourceRead read(char* bytes, size_t size) override {
        if (restart_) {
            restart_ = false;
            return {SourceRead::Kind::Restart, 0, {}};
        }
        for (;;) {
            const ssize_t count = ::read(fd_, bytes, size);
            if (count > 0) {
                position_ += static_cast<uint64_t>(count);
                return {SourceRead::Kind::Data, static_cast<size_t>(count), {}};
            }
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) return {SourceRead::Kind::Failed, 0, std::strerror(errno)};
            break;
        }
        // The old file is read to its end: now the new one at the name, if there is one.
        if (rotated_) {
            // If the new file cannot be opened yet, rotated_ stays set and the next read that
            // reaches the end tries again on the old descriptor.
            const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd_);
                fd_ = fd;
                rotated_ = false;
                position_ = 0;
                remember();
                return {SourceRead::Kind::Restart, 0, {}};
            }
        }
        return {};
    }

    // After a change in the directory: a new file at the name, or this one made shorter.
    void check() {
        struct stat now;
        // An inode number is unique only within its device, so both are compared. A missing name,
        // as between a rename and the creation of the new file, is not yet a rotation.
        if (::stat(path_.c_str(), &now) == 0 && (now.st_ino != inode_ || now.st_dev != device_)) {
            rotated_ = true;
            // The position stays as it is, so lines added to the old file before the switch are
            // still read.
            return;
        }
        struct stat open_file;
        // Shorter than what was already read means truncated: after 500 bytes read, a size of 100
        // sends reading back to the start.
        if (::fstat(fd_, &open_file) == 0 && static_cast<uint64_t>(open_file.st_size) < position_) {
            ::lseek(fd_, 0, SEEK_SET);
            position_ = 0;
            restart_ = true;
        }
    }

    const std::string& name() const override { return path_; }
    std::optional<int64_t> modification_time() const override { return mtime_; }
    std::optional<uint64_t> known_size() const override { return std::nullopt; }
    uint64_t position() const override { return position_; }
    const std::string& path() const { return path_; }

  private:
    // Asks the open descriptor rather than the name, which may already belong to another file.
    void remember() {
        struct stat info;
        if (::fstat(fd_, &info) == 0) {
            inode_ = info.st_ino;
            device_ = info.st_dev;
            mtime_ = info.st_mtim.tv_sec;
        }
    }

    std::string path_;
    int fd_;
    ino_t inode_ = 0;
    dev_t device_ = 0;
    std::optional<int64_t> mtime_;
    uint64_t position_ = 0;
    bool rotated_ = false;
    bool restart_ = false;
};

namespace {

std::unique_ptr<FollowedFile> open_followed(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat info;
    // Opening a directory for reading succeeds, so it has to be turned away here.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        error = std::strerror(EISDIR);
        return nullptr;
    }
    return std::make_unique<FollowedFile>(path, fd);
}

}  // namespace

// IN_NONBLOCK is what ends the draining loop in wait(); a blocking read would hang there once the
// queue is empty.
FileWatch::FileWatch() : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {}

FileWatch::~FileWatch() {
    if (fd_ >= 0) ::close(fd_);
}

ByteSource* FileWatch::follow(const std::string& path, std::string& error) {
    std::unique_ptr<FollowedFile> opened = open_followed(path, error);
    if (!opened) return nullptr;
    FollowedFile& file = *opened;
    files_.push_back(std::move(opened));
    // Without inotify the file can still be read, but wait() returns false at once.
    if (fd_ < 0) return &file;
    std::string directory = file.path();
    const size_t slash = directory.rfind('/');
    // "app.log" gives ".", "/app.log" gives "/", and "/var/log/app.log" gives "/var/log".
    directory = slash == std::string::npos ? "." : slash == 0 ? "/" : directory.substr(0, slash);
    // One watch per directory covers the file's growth and a new file taking its name.
    ::inotify_add_watch(fd_, directory.c_str(),
                        IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                            IN_ATTRIB | IN_CLOSE_WRITE);
    ::inotify_add_watch(fd_, file.path().c_str(), IN_MODIFY | IN_ATTRIB);
    return &file;
}

bool FileWatch::wait(int output_fd, int timeout_ms) {
    if (fd_ < 0) return false;
    // No events are requested for the output, because poll reports POLLERR and POLLHUP regardless.
    pollfd fds[2] = {{fd_, POLLIN, 0}, {output_fd, 0, 0}};
    for (;;) {
        const int ready = ::poll(fds, 2, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        if (ready == 0) return true;
        if (fds[1].revents & (POLLERR | POLLHUP)) return false;
        if (fds[0].revents & POLLIN) break;
    }
    alignas(inotify_event) char events[16 * 1024];
    // The events are thrown away unread: they only signal that something changed, and each file
    // finds out for itself what happened to it.
    while (::read(fd_, events, sizeof events) > 0) {
    }
    for (auto& file : files_) file->check();
    return true;
}

}  // namespace dayring::posix
