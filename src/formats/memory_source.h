// A byte source over text held in memory, delivered in pieces of a chosen size, optionally
// failing at its end: the in-memory host of the formats' tests.
#pragma once

#include <string>

#include "platform/byte_source.h"

namespace dayring::formats {

class MemorySource : public ByteSource {
  public:
    explicit MemorySource(std::string bytes, std::string name = "memory", size_t piece = 1 << 20)
        : bytes_(std::move(bytes)), name_(std::move(name)), piece_(piece ? piece : 1) {}

    // Reads after the end give this failure once instead of End.
    void fail_at_end(std::string message) { failure_ = std::move(message); }
    void set_modification_time(int64_t seconds) { mtime_ = seconds; }
    // More bytes, as a growing file gets them.
    void append(const std::string& more) { bytes_ += more; }
    // The source starts over with these bytes (a rotation): the next read says so.
    void restart(std::string bytes) {
        bytes_ = std::move(bytes);
        at_ = 0;
        restarted_ = true;
    }

    SourceRead read(char* bytes, size_t size) override;
    const std::string& name() const override { return name_; }
    std::optional<int64_t> modification_time() const override { return mtime_; }
    std::optional<uint64_t> known_size() const override { return bytes_.size(); }
    uint64_t position() const override { return at_; }

  private:
    std::string bytes_;
    std::string name_;
    size_t piece_;
    size_t at_ = 0;
    std::string failure_;
    bool restarted_ = false;
    std::optional<int64_t> mtime_;
};

}  // namespace dayring::formats
