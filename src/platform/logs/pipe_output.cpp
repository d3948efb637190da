#include "platform/logs/pipe_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/posix/write_all.h"

namespace dayring::posix {

namespace {

// One large page: the buffer's fresh memory comes with one fault, not one per small page.
constexpr size_t BufferSize = 2 * 1024 * 1024;

// Whether memory asked to come in large pages may (the host's setting is "always" or "madvise",
// the one in brackets); fresh small pages cost more than the copy into the pipe.
bool large_pages_offered() {
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline(setting, text);
    return text.find("[always]") != std::string::npos ||
           text.find("[madvise]") != std::string::npos;
}

// Waits until fd can take bytes; false with errno set when it never will.
bool wait_writable(int fd) {
    pollfd out{fd, POLLOUT, 0};
    while (::poll(&out, 1, -1) < 0)
        if (errno != EINTR) return false;
    return true;
}

}  // namespace

std::unique_ptr<PipeOutput> PipeOutput::open(int fd) {
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode) || !large_pages_offered())
        return nullptr;
    // Room to align the buffer to a large page; what lies either side goes back at once.
    void* room =
        ::mmap(nullptr, 2 * BufferSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(room);
    const uintptr_t aligned = (start + BufferSize - 1) & ~(uintptr_t{BufferSize} - 1);
    if (aligned > start) ::munmap(room, aligned - start);
    if (const uintptr_t end = start + 2 * BufferSize; end > aligned + BufferSize)
        ::munmap(reinterpret_cast<void*>(aligned + BufferSize), end - aligned - BufferSize);
    char* buffer = reinterpret_cast<char*>(aligned);
    if (::madvise(buffer, BufferSize, MADV_HUGEPAGE) != 0) {
        ::munmap(buffer, BufferSize);
        return nullptr;
    }
    return std::unique_ptr<PipeOutput>(new PipeOutput(fd, buffer));
}

PipeOutput::~PipeOutput() { ::munmap(buffer_, BufferSize); }

bool PipeOutput::write(const char* bytes, size_t size) {
    if (!handing_over_ || size < LeastHandedOver) return write_whole(fd_, {bytes, size});
    while (size > 0) {
        if (used_ == BufferSize) {
            // Every page of the buffer went to the pipe: the pipe keeps them, the buffer starts
            // on fresh ones.
            if (::madvise(buffer_, BufferSize, MADV_DONTNEED) != 0) {
                handing_over_ = false;
                return write_whole(fd_, {bytes, size});
            }
            used_ = 0;
        }
        const size_t count = std::min(size, BufferSize - used_);
        std::memcpy(buffer_ + used_, bytes, count);
        if (!hand_over(buffer_ + used_, count)) {
            if (handing_over_) return false;
            // Nothing of this part went: it goes as plain writes, and so does everything after.
            return write_whole(fd_, {bytes, size});
        }
        used_ += count;
        bytes += count;
        size -= count;
    }
    return true;
}

// Hands the buffer's bytes to the pipe, waiting while it is full. A refusal before any byte went
// that says the pipe takes no pages ends handing over.
bool PipeOutput::hand_over(const char* bytes, size_t size) {
    bool any = false;
    while (size > 0) {
        iovec part{const_cast<char*>(bytes), size};
        const ssize_t count = ::vmsplice(fd_, &part, 1, 0);
        if (count < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN && wait_writable(fd_)) continue;
            if (!any && (errno == EINVAL || errno == ENOSYS || errno == EBADF))
                handing_over_ = false;
            return false;
        }
        any = true;
        bytes += count;
        size -= static_cast<size_t>(count);
    }
    return true;
}

}  // namespace dayring::posix
