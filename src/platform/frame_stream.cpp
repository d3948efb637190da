/*
 * Appends each picture to one descriptor as a complete PPM frame, built in memory first so that
 * header and pixels go out as one run of bytes. The descriptor is opened by the first picture that
 * has a size and is kept between frames until destruction or failure. An open or write error leads
 * to one message and a permanent stop, after which further pictures are dropped silently.
 */
#include "platform/frame_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dayring {

namespace {

// Opens the stream for writing; every frame stream the program writes is opened here.
int open_frame_stream(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// False with errno set when the bytes could not all be written.
bool write_whole(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A zero return sets no errno, so one is supplied for the caller's strerror.
            if (written == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

std::string ppm_frame(const Picture& picture) {
    std::string frame =
        "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
    const auto shown = shown_colours(picture.palette != nullptr ? *picture.palette : Palette{});
    const size_t header = frame.size();
    const size_t count = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
    // resize fills with zero bytes, so pixels missing from a short picture stay black and the
    // frame keeps the length its header promises: 320 by 200 gives 192000 bytes after the header.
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
    // The destructor tests this, so the descriptor is not closed twice.
    fd_ = -1;
    messages_.write_error_line("dayring: cannot write frame stream " + path_ + ": " + reason);
}

void FrameStream::write(const Picture& picture) {
    if (failed_ || picture.width <= 0 || picture.height <= 0) return;
    if (fd_ < 0) {
        fd_ = open_frame_stream(path_);
        if (fd_ < 0) return fail(std::strerror(errno));
    }
    if (!write_whole(fd_, ppm_frame(picture))) fail(std::strerror(errno));
}

}  // namespace dayring
