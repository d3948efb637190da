// The output layout: `MM/DD/YY HH:MM:SS ` in the output's zone, the record's text, CR LF, so
// that the drawing program finds the day in columns 4-5 and the time in columns 10-14.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "formats/record_reader.h"
#include "formats/zone_cache.h"
#include "platform/output_sink.h"

namespace dayring::formats {

// Writes the time prefix of records in the output's zone, remembering the last day's text.
class PrefixClock {
  public:
    explicit PrefixClock(ZoneCache& zone) : zone_(zone) {}
    // Writes the 18 bytes in front of the record's text (a pass-through record keeps its own)
    // and gives the record's local time in seconds.
    int64_t stamp(Record& record);
    // The 18 bytes for an instant.
    int64_t write_prefix(int64_t utc, char* out) {
        // Most records of a busy log share their second with the one before.
        if (utc == second_) {
            std::memcpy(out, second_text_, PrefixRoom);
            return second_local_;
        }
        return write_new_prefix(utc, out);
    }
    int64_t local_time(int64_t utc) { return zone_.to_local(utc); }

  private:
    int64_t write_new_prefix(int64_t utc, char* out);

    ZoneCache& zone_;
    // The last instant written, its local time and its prefix.
    int64_t second_ = INT64_MIN;
    int64_t second_local_ = 0;
    char second_text_[PrefixRoom] = {};
    int64_t day_ = INT64_MIN;
    char date_[9] = {};
    // The last minute written, as a UTC minute, its local start and its first 15 bytes: the
    // records of one minute differ only in their seconds.
    int64_t minute_ = INT64_MIN;
    int64_t minute_local_ = 0;
    char minute_text_[15] = {};
};

// Collects lines in a large buffer and hands it to the sink when full or when flushed. A line
// is assembled where it will be written: placed first, so that it can still be looked at as it
// will be written, and then kept, or left to be overwritten by the next.
class RecordWriter {
  public:
    explicit RecordWriter(OutputSink& sink, size_t buffer = 1 << 20);
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Places a record: the time prefix of clock (unless passed through), the text, CR LF; gives
    // the line without its CR LF and sets local to the record's local time. An empty line with
    // data() null when the sink failed.
    std::string_view place(const Record& record, PrefixClock& clock, int64_t& local) {
        if (failed_) return {};
        const size_t prefix = record.pass_through ? 0 : PrefixRoom;
        const size_t size = prefix + record.size;
        if (used_ + size + 2 > capacity_ && !make_room(size + 2)) return {};
        char* line = buffer_ + used_;
        local = record.pass_through ? clock.local_time(record.seconds)
                                    : clock.write_prefix(record.seconds, line);
        std::memcpy(line + prefix, record.text, record.size);
        line[size] = '\r';
        line[size + 1] = '\n';
        placed_end_ = used_ + size + 2;
        return {line, size};
    }
    // The line placed last is written.
    void keep() { used_ = placed_end_; }
    bool flush();
    bool failed() const { return failed_; }

  private:
    // Flushes, and makes the buffer hold at least size bytes.
    bool make_room(size_t size);

    OutputSink& sink_;
    char* buffer_;
    size_t capacity_;
    size_t used_ = 0;
    size_t placed_end_ = 0;
    bool failed_ = false;
};

}  // namespace dayring::formats
