// The frame stream: the picture as binary PPM frames (P6, the mode's pixel size, the colours of
// the palette in force) one after another in one file, which may be a FIFO, so that a video
// tool can make a time-lapse of the drawing.
#pragma once

#include <string>
#include <vector>

#include "platform/console_host.h"
#include "platform/display.h"

namespace dayring {

// One P6 frame of the picture: its header and its pixels as RGB.
std::string ppm_frame(const Picture& picture);

// The file is opened (created or emptied) at the first frame; a FIFO waits there for its
// reader. A stream that cannot be opened or written costs one line on the console host's
// standard error and takes no more frames; the run goes on.
class FrameStream {
  public:
    FrameStream(std::string path, ConsoleHost& messages)
        : path_(std::move(path)), messages_(messages) {}
    ~FrameStream();
    FrameStream(const FrameStream&) = delete;
    FrameStream& operator=(const FrameStream&) = delete;

    void write(const Picture& picture);

  private:
    void fail(const std::string& reason);

    std::string path_;
    ConsoleHost& messages_;
    int fd_ = -1;
    bool failed_ = false;
};

}  // namespace dayring
