// The frame stream: the picture as binary PPM frames (P6, the mode's pixel size, the colours of
// the palette in force) one after another in one file, which may be a FIFO, so that a video
// tool can make a time-lapse of the drawing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/file_system.h"
#include "platform/standard_streams.h"

namespace dayring {

// One P6 frame of the picture: its header and its pixels as RGB.
std::string ppm_frame(const Picture& picture);

// The file is opened (created or emptied) at the first frame; a FIFO is written in place (one
// that nobody reads costs one line, and frames are left out until a reader comes), a symbolic link
// is followed, and a file the inputs (may be null) opened, a folder or a device is refused.
// /dev/stdout, /dev/fd/N and /proc/self/fd/N name the process's own stream, so a pipe the shell
// opened (`| ffmpeg -i -`, `>(ffmpeg ...)`) is written too, under the same refusals. A stream
// that cannot be opened or written costs one line on standard error and takes no more frames;
// the run goes on.
class FrameStream {
  public:
    FrameStream(std::string path, StandardStreams& messages, const FileSystem* inputs = nullptr)
        : path_(std::move(path)), messages_(messages), inputs_(inputs) {}
    ~FrameStream();
    FrameStream(const FrameStream&) = delete;
    FrameStream& operator=(const FrameStream&) = delete;

    void write(const Picture& picture);
    // Frames were due and not one of them was written.
    bool never_written() const { return failed_ && frames_written_ == 0; }

  private:
    void fail(const std::string& reason);

    std::string path_;
    StandardStreams& messages_;
    const FileSystem* inputs_;
    int fd_ = -1;
    bool failed_ = false;
    uint64_t frames_written_ = 0;
    // A FIFO without a reader was met: each frame until one comes is left out.
    bool waiting_reported_ = false;
};

}  // namespace dayring
