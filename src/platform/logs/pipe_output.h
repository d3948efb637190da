// Large writes to a pipe without the pipe's own copy: the bytes are copied once into a buffer of
// fresh memory whose pages are then handed to the pipe as they are (vmsplice), and the reader
// copies them straight from there. A plain write copies every byte into the pipe while holding
// it, so that the reader waits for the writer's copy and the writer for the reader's; handed
// pages keep the pipe held only for as long as it takes to queue them.
//
// A page handed to the pipe is never written again: the reader may move it on unread (into
// another pipe, say) instead of copying it out. Once the buffer is used up, its memory goes back
// to the system (the pipe keeps the pages it holds) and the buffer starts again on fresh pages,
// so what any reader sees is the bytes as they were written.
#pragma once

#include <cstddef>
#include <memory>

namespace dayring::posix {

class PipeOutput {
  public:
    // Writes of fewer bytes are cheaper as plain writes, which also fill the pipe's last page.
    static constexpr size_t LeastHandedOver = 64 * 1024;

    // Null when fd is not a pipe, or when fresh memory costs the host more than the copy it
    // saves (fresh pages come a large page at a time only where the host offers those).
    static std::unique_ptr<PipeOutput> open(int fd);
    ~PipeOutput();
    PipeOutput(const PipeOutput&) = delete;
    PipeOutput& operator=(const PipeOutput&) = delete;

    // Writes all of the bytes, waiting while the pipe is full; false with errno set when the
    // pipe refuses them (EPIPE: the reader has gone). A host that cannot hand pages over after
    // all gets plain writes from then on.
    bool write(const char* bytes, size_t size);

  private:
    PipeOutput(int fd, char* buffer) : fd_(fd), buffer_(buffer) {}
    bool hand_over(const char* bytes, size_t size);

    int fd_;
    char* buffer_;     // BufferSize bytes, aligned to a large page
    size_t used_ = 0;  // bytes of it handed over since its memory was last fresh
    bool handing_over_ = true;
};

}  // namespace dayring::posix
