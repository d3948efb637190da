#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>

#include "platform/file_system.h"
#include "platform/quiet_thread.h"

namespace dayring {

namespace {

constexpr int PipeSize = 1 << 20;

struct ErrnoMapping {
    int code;
    FileError error;
};
constexpr ErrnoMapping OpenErrors[] = {
    {ENOENT, FileError::NoSuchFile},   {ENOTDIR, FileError::NoSuchDirectory},
    {EISDIR, FileError::IsDirectory},  {EACCES, FileError::AccessDenied},
    {EPERM, FileError::AccessDenied},  {EMFILE, FileError::TooManyFiles},
    {ENFILE, FileError::TooManyFiles}, {ENAMETOOLONG, FileError::NameTooLong},
    {EIO, FileError::IoError},         {ELOOP, FileError::NoSuchDirectory},
};

FileError error_of(int code) {
    for (const auto& mapping : OpenErrors)
        if (mapping.code == code) return mapping.error;
    return FileError::Other;
}

// Gives a path that stat accepts in each case: logs/a.log gives logs, a.log gives a dot, and
// /a.log gives a slash.
std::string parent_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// open() says ENOENT both for a missing file and for a missing directory on the way; the
// directory that should hold the file tells them apart.
FileError missing_entry_error(const std::string& path) {
    struct stat status {};
    const std::string parent = parent_of(path);
    if (::stat(parent.c_str(), &status) != 0) {
        return errno == EACCES ? FileError::NoSuchFile : FileError::NoSuchDirectory;
    }
    return S_ISDIR(status.st_mode) ? FileError::NoSuchFile : FileError::NoSuchDirectory;
}

class PosixFileSystem final : public FileSystem {
  public:
    // A folder deeper than PATH_MAX has a name no call takes whole: "." names it as well, and
    // the names found from it stay short.
    std::string current_directory() override {
        std::string path(PATH_MAX, '\0');
        if (::getcwd(path.data(), path.size()) == nullptr)
            return errno == ERANGE || errno == ENAMETOOLONG ? "." : std::string();
        path.resize(path.find('\0'));
        return path;
    }

    bool entry_exists(const std::string& path) override {
        struct stat status {};
        // lstat looks at the link itself, so a link whose target is gone still counts as an entry.
        return ::lstat(path.c_str(), &status) == 0;
    }

    std::vector<std::string> list_directory(const std::string& path) override {
        std::vector<std::string> names;
        DIR* directory = ::opendir(path.c_str());
        // No storage for the listing is no storage, not a file that is missing.
        if (directory == nullptr && errno == ENOMEM) throw std::bad_alloc();
        if (directory == nullptr) return names;
        while (const dirent* entry = ::readdir(directory)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(directory);
        return names;
    }

    OpenedFile open_read(const std::string& path) override {
        OpenedFile opened;
        int fd;
        do {
            // Without waiting: a FIFO that has no writer yet opens at once, and its reads wait
            // in poll beside the program's other waits instead of in open for ever.
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            opened.error = errno == ENOENT ? missing_entry_error(path) : error_of(errno);
            return opened;
        }
        struct stat status {};
        if (::fstat(fd, &status) != 0) {
            opened.error = error_of(errno);
            ::close(fd);
            return opened;
        }
        if (S_ISDIR(status.st_mode)) {
            ::close(fd);
            opened.error = FileError::IsDirectory;
            return opened;
        }
        if (!S_ISREG(status.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        opened.handle = fd;
        const FileIdentity identity{static_cast<uint64_t>(status.st_dev),
                                    static_cast<uint64_t>(status.st_ino)};
        if (std::find(opened_.begin(), opened_.end(), identity) == opened_.end())
            opened_.push_back(identity);
        opened.character_device = S_ISCHR(status.st_mode);
        opened.seekable = !S_ISFIFO(status.st_mode) && !S_ISSOCK(status.st_mode) &&
                          ::lseek(fd, 0, SEEK_CUR) != -1;
        if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || S_ISCHR(status.st_mode))
            opened.wait_descriptor = fd;
        // A pipe of the default 64 KiB makes its writer and its reader take turns sixteen times
        // a mebibyte; the reading end may grow it too. Where the host refuses, it stays as it is.
        if (S_ISFIFO(status.st_mode)) ::fcntl(fd, F_SETPIPE_SZ, PipeSize);
        if (S_ISREG(status.st_mode)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        opened.readable_at_offsets = S_ISREG(status.st_mode);
        return opened;
    }

    // A read waits in poll, beside the wake signal, so that interrupt_reads can end the wait; a
    // regular file is always ready and costs one call more per large read.
    ReadResult read(int handle, char* bytes, size_t size) override {
        ReadResult result;
        pollfd watched[2] = {{handle, POLLIN, 0}, {wake_.descriptor(), POLLIN, 0}};
        while (::poll(watched, 2, -1) < 0 && errno == EINTR) {
        }
        if (watched[1].revents & POLLIN) {
            result.error = FileError::Interrupted;
            return result;
        }
        ssize_t count;
        do {
            count = ::read(handle, bytes, size);
        } while (count < 0 && errno == EINTR);
        if (count < 0)
            result.error = errno == EIO ? FileError::IoError : FileError::AccessDenied;
        else
            result.count = static_cast<size_t>(count);
        return result;
    }

    bool seek_to_start(int handle) override { return ::lseek(handle, 0, SEEK_SET) == 0; }

    // Only regular files are read so, and they never wait: no poll beside the wake pipe.
    ReadResult read_at(int handle, uint64_t offset, char* bytes, size_t size) override {
        ReadResult result;
        ssize_t count;
        do {
            count = ::pread(handle, bytes, size, static_cast<off_t>(offset));
        } while (count < 0 && errno == EINTR);
        if (count < 0)
            result.error = errno == EIO      ? FileError::IoError
                           : errno == ESPIPE ? FileError::Other
                                             : FileError::AccessDenied;
        else
            result.count = static_cast<size_t>(count);
        return result;
    }

    void close(int handle) override { ::close(handle); }

    // Reads stay interrupted from the interruption until they resume.
    void interrupt_reads() override { wake_.raise(); }
    void resume_reads() override { wake_.clear(); }

    std::vector<FileIdentity> opened_files() const override { return opened_; }

  private:
    std::vector<FileIdentity> opened_;
    WakeSignal wake_;
};

}  // namespace

std::unique_ptr<FileSystem> make_posix_file_system() { return std::make_unique<PosixFileSystem>(); }

}  // namespace dayring
