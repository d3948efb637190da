// The log: one record per line, the day in columns 4-5 and the time of day in columns 10-14,
// read once for a priming line, rewound, then read whole on channel 1.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "config/config.h"
#include "log/pattern_matcher.h"
#include "services/files/text_file.h"
#include "services/text/text.h"

namespace dayring {

// Whether two short byte strings are the same, compared in words without a call: the keys are
// compared at every record.
inline bool same_bytes(std::string_view a, std::string_view b) noexcept {
    const size_t size = a.size();
    if (size != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    if (size >= 8) {
        uint64_t x;
        uint64_t y;
        for (size_t at = 0; at + 8 < size; at += 8) {
            std::memcpy(&x, p + at, 8);
            std::memcpy(&y, q + at, 8);
            if (x != y) return false;
        }
        std::memcpy(&x, p + size - 8, 8);
        std::memcpy(&y, q + size - 8, 8);
        return x == y;
    }
    if (size >= 4) {
        uint32_t x[2];
        uint32_t y[2];
        std::memcpy(&x[0], p, 4);
        std::memcpy(&x[1], p + size - 4, 4);
        std::memcpy(&y[0], q, 4);
        std::memcpy(&y[1], q + size - 4, 4);
        return x[0] == y[0] && x[1] == y[1];
    }
    for (size_t at = 0; at < size; ++at)
        if (p[at] != q[at]) return false;
    return true;
}

// A key of a record: some of its line's bytes, equal to another key when the bytes are the
// same.
class RecordKey {
  public:
    constexpr RecordKey(std::string_view bytes) noexcept : bytes_(bytes) {}
    constexpr operator std::string_view() const noexcept { return bytes_; }
    friend bool operator==(RecordKey key, std::string_view other) noexcept {
        return same_bytes(key.bytes_, other);
    }

  private:
    std::string_view bytes_;
};

// What one log line yields. The line is a view of the channel's bytes, valid until the log is
// read or tested for its end again; the keys are views of the line, so no line costs a copy.
struct LogRecord {
    std::string_view line;
    double fraction = 0.0;  // the time of day: (hours * 60 + minutes) / 1440, unchecked
    int match = NoMatch;    // the first rule whose pattern occurs in the line

    // Columns 4-5; shorter or empty when the line is.
    RecordKey day_key() const noexcept { return columns(4, 2); }
    // Columns 1-14; shorter or empty when the line is.
    RecordKey minute_key() const noexcept { return columns(1, 14); }
    // Columns first .. first + count - 1, cut at the end of the line.
    std::string_view columns(size_t first, size_t count) const noexcept {
        if (first > line.size()) return {};
        return line.substr(first - 1, count);
    }
};

// The match of a line left for another matcher to find.
constexpr int Unmatched = -1;

// The keys of the first line, which the dial run starts from.
struct LogKeys {
    Text day_key;
    Text minute_key;
};

// Opens the log on channel 1, reads its first line and sets the reading back to the first byte.
LogKeys open_log(const Text& name, TextFiles& files);
// Reads the next line into the record, with its time of day and its first matching rule.
void read_record(TextFiles& files, const PatternMatcher& matcher, LogRecord& record);
// True when the log has no more lines.
bool at_log_end(TextFiles& files);

// The log's records read as read_record and at_log_end read them, but a run of lines at a time
// where they lie whole in the read buffer, their matches found in one pass over the run. Lines
// that need more (a refill, dropped NULs, the end of the file) are read one by one, so the host
// is asked for bytes, and errors are raised, at the same lines as when reading one by one.
class LogReader {
  public:
    LogReader(TextFiles& files, const PatternMatcher& matcher) : files_(files), matcher_(matcher) {}
    LogReader(const LogReader&) = delete;
    LogReader& operator=(const LogReader&) = delete;

    // The next record; its line stays valid until the next read or end test.
    void read(LogRecord& record);
    // The same, but a line of a run is left without its time of day, for a reader that works
    // it out elsewhere with time_of_day. A line read on its own has it, as read_record gives it.
    void read_without_time(LogRecord& record);
    bool at_end();
    // Whether lines of the current run are left, so that the next read asks the channel for
    // nothing.
    bool holds_lines() const noexcept { return next_ < count_; }
    // Whether the runs taken from now on are matched; the lines of a run that is not come with
    // the match Unmatched, for another matcher to find. Lines read on their own are matched.
    void match_runs(bool on) noexcept { match_runs_ = on; }

  private:
    static constexpr size_t RunLength = 256;

    TextFiles& files_;
    const PatternMatcher& matcher_;
    std::array<std::string_view, RunLength> lines_;
    std::array<int, RunLength> matches_{};
    size_t count_ = 0;  // lines in the run
    size_t next_ = 0;   // the run's next line to hand out
    bool match_runs_ = true;
};

// The time of day of the record's line, as read_record works it out: from columns 10-11 and
// 13-14, so the line's first 14 bytes are all it needs.
double time_of_day(const LogRecord& record);

}  // namespace dayring
