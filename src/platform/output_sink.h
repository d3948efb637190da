// Where the companion's converted lines go: standard output or a file being written, both the
// host's.
#pragma once

#include <cstddef>

namespace dayring {

class OutputSink {
  public:
    virtual ~OutputSink() = default;
    // False when the bytes could not be written (the reader has gone, the disk is full).
    virtual bool write(const char* bytes, size_t size) = 0;
};

}  // namespace dayring
