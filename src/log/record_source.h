// Where the dial run takes its records from: a source hands them over in the log's order, a
// run at a time, each with its rule already found, whether the source reads the log on the
// drawing thread, on a thread of its own or on several. The reading of lines, the matching and
// the drawing are so three parts: a new way of reading changes the source alone.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "log/log.h"

namespace dayring {

// What drawing needs of one log line: its first bytes, which hold both keys, its time of day
// and its rule. The keys are compared by the drawing side; the time of day is worked out by
// whichever side has the time for it (set_time_of_day).
struct LineRecord {
    static constexpr size_t HeadSize = 16;

    char head[HeadSize];  // the line's first bytes, as many as it has up to HeadSize
    uint32_t length;      // how many of them
    int32_t match;
    double fraction;

    // The line cut to its head: all that its keys and its time of day are read from.
    std::string_view line_head() const noexcept { return {head, length}; }
    // The time of day from the head, as read_record works it out (and raises its errors).
    void set_time_of_day() {
        LogRecord record;
        record.line = line_head();
        fraction = time_of_day(record);
    }
    // The record drawing takes: the head as its line, its time of day and its rule.
    void fill(LogRecord& record) const noexcept {
        record.line = line_head();
        record.fraction = fraction;
        record.match = match;
    }
};

// The records go from thread to thread by the million: two to a cache line.
static_assert(sizeof(LineRecord) == 32);

// The line record of a line and its rule; the head is copied in one piece where the line is
// long enough, as nearly all are.
inline LineRecord line_record_of(std::string_view line, int match) noexcept {
    LineRecord record;
    const size_t size = line.size();
    if (size >= LineRecord::HeadSize) {
        std::memcpy(record.head, line.data(), LineRecord::HeadSize);
        record.length = LineRecord::HeadSize;
    } else {
        std::memcpy(record.head, line.data(), size);
        record.length = static_cast<uint32_t>(size);
    }
    record.match = match;
    return record;
}

// The log's records from its next line to its end, as reading record by record (read_record,
// then at_log_end after each) gives them: the same records in the same order, and an error
// raised at the same record with the same call site, once the records before it are handed out.
class RecordSource {
  public:
    virtual ~RecordSource() = default;
    // The next records; empty once the log has no more lines. They stay valid until the next
    // call. Destroying the source stops whatever reading it still does.
    virtual std::span<const LineRecord> next() = 0;
};

// The log read on the caller's thread: a terminal, whose reads wait for what is typed, and a
// host that offers no second thread. Each call reads what lies in the read buffer, asking the
// host for bytes only for its first record, so that a record that was waited for is drawn
// before the next wait.
class InThreadSource final : public RecordSource {
  public:
    InThreadSource(TextFiles& files, const PatternMatcher& matcher) : log_(files, matcher) {}
    std::span<const LineRecord> next() override;

  private:
    static constexpr size_t Records = 256;
    LogReader log_;
    LogRecord record_;
    LineRecord records_[Records];
    std::optional<LineRecord> unread_;  // a line whose time of day raised an error
    bool started_ = false;
    bool ended_ = false;
};

// How the log is to be read.
struct ReadingOptions {
    // The threads that read and match a regular file, each a piece at a time, or match a pipe's
    // chunks, read in order on one more; 1 reads and matches either on one thread beside the
    // drawing one.
    unsigned threads = 1;
    static constexpr unsigned MostThreads = 64;
    static constexpr unsigned MostDefaultThreads = 8;
    // One per processor the process may run on, at most MostDefaultThreads.
    static unsigned default_threads(unsigned processors) noexcept;
};

// The source for the log open on channel 1: a regular file, or a pipe, on several threads when
// more than one is asked for, a terminal on the caller's thread, anything else on a thread of its
// own; the caller's thread wherever no thread can be started.
std::unique_ptr<RecordSource> open_record_source(TextFiles& files, const PatternMatcher& matcher,
                                                 const ReadingOptions& options);

}  // namespace dayring
