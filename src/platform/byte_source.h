// Where a log's bytes come from, seen by the companion's formats as a stream of pieces: a file,
// standard input, a decompressor over either, a file being followed, or memory in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace dayring {

struct SourceRead {
    enum class Kind {
        Data,     // count bytes were delivered
        End,      // nothing more for now (a followed file may grow later)
        Restart,  // the source starts over (a rotated or truncated file): a line in hand ends
        Failed,   // reading stopped; message says why
    };
    Kind kind = Kind::End;
    size_t count = 0;
    std::string message;
};

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Reads up to size bytes.
    virtual SourceRead read(char* bytes, size_t size) = 0;
    // The name to show in messages and the summary.
    virtual const std::string& name() const = 0;
    // The modification time (seconds since 1970, UTC) where the source has one.
    virtual std::optional<int64_t> modification_time() const { return std::nullopt; }
    // The size in bytes where it is known before reading (for progress), and how much of it the
    // reads so far have covered.
    virtual std::optional<uint64_t> known_size() const { return std::nullopt; }
    virtual uint64_t position() const { return 0; }
};

}  // namespace dayring
