#include "platform/outputs/frame_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/posix/output_path.h"
#include "platform/posix/write_all.h"

namespace dayring {

namespace {

// The descriptor a name for one of the process's own streams names: /dev/stdout, /dev/fd/N or
// /proc/self/fd/N; -1 for any other name. A pipe opened by the shell (`| ffmpeg`, `>(ffmpeg)`)
// is only reachable this way: its name in /proc links to nothing that can be opened again.
int descriptor_named(const std::string& path) {
    if (path == "/dev/stdout") return STDOUT_FILENO;
    if (path == "/dev/stderr") return STDERR_FILENO;
    for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!path.starts_with(folder)) continue;
        const std::string_view digits = std::string_view(path).substr(folder.size());
        if (digits.empty() || digits.size() > 6) return -1;
        int fd = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return -1;
            fd = fd * 10 + (c - '0');
        }
        return fd;
    }
    return -1;
}

// A stream the process already holds: a pipe or a socket is written as it is, a regular file
// from where it stands (the shell emptied it or appends to it); a terminal, a folder, a device
// or an input of the run is refused. A copy of the descriptor, or -1 with the reason.
int open_held_stream(int held, std::span<const FileIdentity> inputs, std::string& reason) {
    struct stat status {};
    if (::fstat(held, &status) != 0) {
        reason = std::strerror(errno);
        return -1;
    }
    const FileIdentity identity{static_cast<uint64_t>(status.st_dev),
                                static_cast<uint64_t>(status.st_ino)};
    if (std::find(inputs.begin(), inputs.end(), identity) != inputs.end()) {
        reason = "a file this run reads";
        return -1;
    }
    if (!S_ISFIFO(status.st_mode) && !S_ISSOCK(status.st_mode) && !S_ISREG(status.st_mode)) {
        reason = "not a pipe or a regular file";
        return -1;
    }
    const int fd = ::fcntl(held, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) reason = std::strerror(errno);
    return fd;
}
// What open_frame_stream gives for a FIFO that nobody reads yet.
constexpr int NoReaderYet = -2;

// Opens the stream for writing under the output-path rule; every frame stream the program
// writes is opened here. The descriptor, or -1 with the reason.
int open_frame_stream(const std::string& path, std::span<const FileIdentity> inputs,
                      std::string& reason) {
    if (const int held = descriptor_named(path); held >= 0)
        return open_held_stream(held, inputs, reason);
    const OutputPath output = check_output_path(path, inputs, FifoOutput::InPlace);
    if (output.refusal) {
        reason = *output.refusal;
        return -1;
    }
    // Not emptied before it is known to be what was checked: the name may have changed since.
    // Opened without waiting: a FIFO nobody reads yet refuses at once (ENXIO) instead of
    // holding the run for ever.
    int fd;
    do {
        fd = ::open(output.target.c_str(),
                    O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        reason = std::strerror(errno);
        return errno == ENXIO ? NoReaderYet : -1;
    }
    // Frames are written whole, waiting for a slow reader as they always did.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    struct stat status {};
    std::optional<std::string> refusal;
    if (::fstat(fd, &status) != 0) {
        refusal = std::strerror(errno);
    } else {
        const FileIdentity identity{static_cast<uint64_t>(status.st_dev),
                                    static_cast<uint64_t>(status.st_ino)};
        if (std::find(inputs.begin(), inputs.end(), identity) != inputs.end())
            refusal = "a file this run reads";
        else if (auto stream = standard_stream_refusal(identity))
            refusal = std::move(stream);
        else if (S_ISFIFO(status.st_mode) ? !output.in_place : !S_ISREG(status.st_mode))
            refusal = "not a regular file";
        else if (S_ISREG(status.st_mode) && ::ftruncate(fd, 0) != 0)
            refusal = std::strerror(errno);
    }
    if (refusal) {
        ::close(fd);
        reason = *refusal;
        return -1;
    }
    return fd;
}

}  // namespace

std::string ppm_frame(const Picture& picture) {
    std::string frame =
        "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
    const auto shown = shown_colours(picture.palette != nullptr ? *picture.palette : Palette{});
    const size_t header = frame.size();
    const size_t count = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
    frame.resize(header + 3 * count);
    char* out = frame.data() + header;
    for (size_t n = 0; n < count && n < picture.pixels.size(); ++n) {
        const auto& colour = shown[picture.pixels[n]];
        *out++ = static_cast<char>(colour.red);
        *out++ = static_cast<char>(colour.green);
        *out++ = static_cast<char>(colour.blue);
    }
    return frame;
}

FrameStream::~FrameStream() {
    if (fd_ >= 0) ::close(fd_);
}

void FrameStream::fail(const std::string& reason) {
    failed_ = true;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    messages_.write_error_line("dayring: cannot write frame stream " + path_ + ": " + reason);
}

void FrameStream::write(const Picture& picture) {
    if (failed_ || picture.width <= 0 || picture.height <= 0) return;
    if (fd_ < 0) {
        const std::vector<FileIdentity> inputs =
            inputs_ != nullptr ? inputs_->opened_files() : std::vector<FileIdentity>{};
        std::string reason;
        fd_ = open_frame_stream(path_, inputs, reason);
        if (fd_ == NoReaderYet) {
            // The drawing goes on without frames until a reader comes; said once.
            fd_ = -1;
            if (!waiting_reported_)
                messages_.write_error_line("dayring: frame stream " + path_ +
                                           " has no reader; frames are left out until one comes");
            waiting_reported_ = true;
            return;
        }
        if (fd_ < 0) return fail(reason);
    }
    if (!write_whole(fd_, ppm_frame(picture)))
        fail(std::strerror(errno));
    else
        ++frames_written_;
}

}  // namespace dayring
