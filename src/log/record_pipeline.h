// The log's records read, matched and keyed on a thread of their own while the caller draws:
// the reading thread hands over compact records in batches through a small ring, so that
// neither side waits for the other while both have work. What the caller sees is what reading
// record by record (read_record, at_log_end) gives: the same records in the same order, and an
// error raised at the same record, with the same call site.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "log/log.h"

namespace dayring {

// What drawing needs of one log line.
struct LineRecord {
    enum Change : uint32_t { NewDay = 1, NewMinute = 2 };

    double fraction = 0.0;  // the time of day
    int32_t match = NoMatch;
    uint32_t changes = 0;  // NewDay: the day key differs from the day's; NewMinute likewise

    bool new_day() const noexcept { return (changes & NewDay) != 0; }
    bool new_minute() const noexcept { return (changes & NewMinute) != 0; }
    bool operator==(const LineRecord&) const = default;
};

// The keys a record is compared with: the day key changes at a new day, the minute key at a new
// minute, each compared whole, byte for byte.
class KeyTracker {
  public:
    explicit KeyTracker(const LogKeys& start)
        : day_key_(start.day_key.view()), minute_key_(start.minute_key.view()) {}

    LineRecord record_of(const LogRecord& record) {
        LineRecord line{record.fraction, record.match, 0};
        if (!(record.day_key() == day_key_)) {
            line.changes |= LineRecord::NewDay;
            day_key_.assign(record.day_key());
        }
        if (!(record.minute_key() == minute_key_)) {
            line.changes |= LineRecord::NewMinute;
            minute_key_.assign(record.minute_key());
        }
        return line;
    }

  private:
    std::string day_key_;
    std::string minute_key_;
};

// Reads the open log on channel 1 from its next line to its end on a thread of its own, started
// at construction. The log's channel belongs to that thread until the pipeline is destroyed;
// destroying it stops the thread wherever it is, a read waiting on a pipe included, and joins it.
class RecordPipeline {
  public:
    static constexpr size_t BatchRecords = 4096;
    static constexpr size_t Batches = 8;

    RecordPipeline(TextFiles& files, const PatternMatcher& matcher, const LogKeys& start);
    ~RecordPipeline();
    RecordPipeline(const RecordPipeline&) = delete;
    RecordPipeline& operator=(const RecordPipeline&) = delete;

    // The next records, in the log's order; empty once the log has no more lines. The records
    // stay valid until the next call. An error met in reading is raised here, once the records
    // read before it have been handed out.
    std::span<const LineRecord> next();

  private:
    struct Batch {
        std::array<LineRecord, BatchRecords> records;
        size_t count = 0;
        bool last = false;         // the log ends after these records
        std::exception_ptr error;  // raised after these records
    };

    void read_log();
    Batch* free_batch();
    void hand_over();

    TextFiles& files_;
    const PatternMatcher& matcher_;
    KeyTracker keys_;
    std::unique_ptr<Batch[]> ring_;

    std::mutex mutex_;
    std::condition_variable handed_over_;
    std::condition_variable freed_;
    size_t filled_ = 0;    // batches handed over so far
    size_t released_ = 0;  // batches the caller is done with
    bool stopping_ = false;
    bool reading_ended_ = false;

    Batch* writing_ = nullptr;  // the reading thread's
    Batch* held_ = nullptr;     // the caller's, until its next call

    std::thread reader_;
};

}  // namespace dayring
