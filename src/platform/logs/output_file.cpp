#include "platform/logs/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/unnamed_file.h"
#include "platform/posix/write_all.h"

namespace dayring::posix {

namespace {

// Writes all of the bytes; on a refusal, error says why (empty when the reader has gone).
bool write_or_say(bool written, std::string& error) {
    if (!written) error = errno == EPIPE ? "" : std::strerror(errno);
    return written;
}

// The temporary being written, removed when a signal ends the program before it is renamed.
char pending_temporary[4096];
volatile sig_atomic_t temporary_pending = 0;

extern "C" void remove_temporary_and_end(int number) {
    if (temporary_pending) ::unlink(pending_temporary);
    ::signal(number, SIG_DFL);
    ::raise(number);
}

// Makes the temporary from its template in the buffer the signal handler sees, so that from
// the moment it exists a terminating signal removes it.
int make_temporary(std::string& temporary) {
    if (temporary.size() >= sizeof pending_temporary) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        ::signal(number, remove_temporary_and_end);
    std::memcpy(pending_temporary, temporary.c_str(), temporary.size() + 1);
    temporary_pending = 1;
    const int fd = ::mkostemp(pending_temporary, O_CLOEXEC);
    if (fd < 0) {
        temporary_pending = 0;
        return -1;
    }
    temporary = pending_temporary;
    return fd;
}

// Gives the open unnamed file a hidden name from the template (a fresh one until one is free),
// remembered from before it exists for the signal handler to remove.
bool link_hidden(int fd, std::string& temporary) {
    if (temporary.size() >= sizeof pending_temporary) {
        errno = ENAMETOOLONG;
        return false;
    }
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        ::signal(number, remove_temporary_and_end);
    const std::string pattern = temporary;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = fresh_name(pattern);
        std::memcpy(pending_temporary, temporary.c_str(), temporary.size() + 1);
        temporary_pending = 1;
        if (link_unnamed_file(fd, temporary)) return true;
        temporary_pending = 0;
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}

}  // namespace

StandardOutput::StandardOutput() {
    ::signal(SIGPIPE, SIG_IGN);
    // A larger pipe lets the reader and the converter work at the same time more of the time.
    struct stat info;
    if (::fstat(STDOUT_FILENO, &info) == 0 && S_ISFIFO(info.st_mode))
        ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
    pipe_ = PipeOutput::open(STDOUT_FILENO);
}

StandardOutput::~StandardOutput() = default;

bool StandardOutput::write(const char* bytes, size_t size) {
    return write_or_say(
        pipe_ ? pipe_->write(bytes, size) : write_whole(STDOUT_FILENO, {bytes, size}), error_);
}

int StandardOutput::fd() const { return STDOUT_FILENO; }

std::unique_ptr<OutputFile> OutputFile::create(const std::string& path, std::string& error) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        error = "not a regular file";
        return nullptr;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = folder + "." + base + ".XXXXXX";
    // A file without a name where the system makes them: a run killed while it writes (even by
    // SIGKILL) leaves nothing; it is named when it is whole.
    int fd = open_unnamed_file(folder);
    bool unnamed = fd >= 0;
    if (!unnamed) fd = make_temporary(temporary);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    ::fchmod(
        fd, 0644 & ~[] {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            return mask;
        }());
    auto file = std::unique_ptr<OutputFile>(new OutputFile(path, std::move(temporary), fd));
    file->unnamed_ = unnamed;
    return file;
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && (!unnamed_ || linked_)) ::unlink(temporary_.c_str());
    temporary_pending = 0;
}

bool OutputFile::write(const char* bytes, size_t size) {
    return write_or_say(write_whole(fd_, {bytes, size}), error_);
}

bool OutputFile::commit(std::string& error) {
    if (unnamed_) {
        // Straight to its name when nothing is there; else under a hidden name for as long as
        // the rename over what is there takes.
        if (link_unnamed_file(fd_, path_)) {
            committed_ = true;
            return close_committed(error);
        }
        if (errno != EEXIST || !link_hidden(fd_, temporary_)) {
            error = std::strerror(errno);
            return false;
        }
        linked_ = true;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    committed_ = true;
    temporary_pending = 0;
    return true;
}

// The file has just been given its name, which nothing had: when closing it fails, the name goes
// again, as a failed close of a temporary leaves nothing.
bool OutputFile::close_committed(std::string& error) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        error = std::strerror(errno);
        ::unlink(path_.c_str());
        committed_ = false;
        return false;
    }
    return true;
}

}  // namespace dayring::posix
