// The reading side of the companion, for any subcommand that reads "the logs convert reads":
// a request (files, format, zones, time window, regular expressions, follow) checked into a
// plan, then the inputs opened, decompressed, decoded into records and merged in time order.
// What is done with the records (convert writes them, a picture sums them) is the caller's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "formats/log_format.h"
#include "formats/merge.h"
#include "formats/record_reader.h"
#include "formats/zone_cache.h"
#include "logtool/record_choice.h"

namespace dayring::posix {
class FileWatch;
}

namespace dayring::logtool {

// A request that makes no sense: said in one line, with the usage, status 2.
struct UsageError {
    std::string message;
};

struct ReadRequest {
    std::vector<std::string> files;  // none: standard input ("-")
    std::optional<std::string> format;
    std::optional<std::string> time_format;
    bool utc = false;
    std::optional<std::string> tz;
    // FILE=ZONE: the zone FILE's times without an offset are read in (else TZ's).
    std::vector<std::string> file_zones;
    std::optional<std::string> since;
    std::optional<std::string> until;
    std::optional<std::string> grep;
    std::optional<std::string> exclude;
    bool follow = false;
    // Within each file, records are held this many seconds and given in time order (0: in
    // the file's order).
    int64_t reorder = 60;
};

// What a request asked for, checked: the formats detection tries, the zones times are read
// and shown in, and the choice of records (time window, regular expressions).
struct ReadPlan {
    std::vector<std::string> names;  // the files, "-" for standard input
    std::vector<formats::LogFormat> custom;
    std::span<const formats::LogFormat> candidates;
    // Times without an offset are read in TZ's zone; they are shown in TZ's, UTC or --tz's.
    std::unique_ptr<TimeZone> input_zone;
    std::unique_ptr<TimeZone> output_zone;  // null: the input zone
    std::unique_ptr<formats::ZoneCache> input_cache;
    std::unique_ptr<formats::ZoneCache> output_cache;
    // Files read in a zone of their own, by their index in names.
    struct FileZone {
        size_t file;
        std::unique_ptr<TimeZone> zone;
        std::unique_ptr<formats::ZoneCache> cache;
    };
    std::vector<FileZone> file_zones;
    ChoiceSetup choice;
    // The choice as given, for a thread of its own to make it again.
    std::optional<int64_t> since;
    std::optional<int64_t> until;
    std::optional<std::string> grep;
    std::optional<std::string> exclude;
    bool follow = false;
    int64_t reorder = 60;
    // The threads one large file is read on (1: one, as it comes), and the bytes of each piece
    // they take (DAYRING_LOG_THREADS and DAYRING_LOG_PIECE_BYTES).
    unsigned threads = 1;
    size_t piece_bytes = 768 << 10;
};

// The choice of records a plan asked for, afresh: for another thread.
ChoiceSetup copy_choice(const ReadPlan& plan);

// Throws UsageError.
ReadPlan plan_reading(const ReadRequest& request);

// One named input and what became of it.
struct LogInput {
    std::string name;  // as messages name it ("standard input" for -)
    std::unique_ptr<ByteSource> source;
    bool followed = false;
    std::string compression;  // "" for none
    std::unique_ptr<formats::RecordReader> reader;
    // What reading it in pieces found, when it was so read (the reader then read nothing).
    std::optional<formats::FileStats> piece_stats;
    const formats::FileStats& stats() const { return piece_stats ? *piece_stats : reader->stats(); }
    std::set<int64_t> days;  // the distinct local days of its records
    int64_t last_day = INT64_MIN;
    int64_t last_day_start = INT64_MIN;  // its first second
    bool reported = false;
};

// The plan's files, open and merged.
class LogInputs {
  public:
    // Opens every file; one that cannot be read is said on err and left out (failed()).
    LogInputs(const ReadPlan& plan, std::ostream& err);
    ~LogInputs();
    LogInputs(const LogInputs&) = delete;
    LogInputs& operator=(const LogInputs&) = delete;

    // The next record in time order and the index of its input.
    formats::RecordReader::Step next(formats::Record& record, size_t& file) {
        return merge_->next(record, file);
    }
    // Counts the record's local day for its input's summary.
    void count_day(size_t file, int64_t local) {
        LogInput& input = inputs_[file];
        // Most records fall on the day of the record before (unsigned: no overflow).
        if (static_cast<uint64_t>(local) - static_cast<uint64_t>(input.last_day_start) < 86400)
            return;
        const int64_t day = floor_div(local, 86400);
        input.last_day_start = day * 86400;
        if (day != input.last_day) input.days.insert(day), input.last_day = day;
    }
    // Whether any file is followed, and the wait for more, at most timeout_ms (-1: no limit);
    // false when the output's reader has gone.
    bool following() const { return following_; }
    bool wait(int output_fd, int timeout_ms = -1);

    bool failed() const { return failed_; }
    // Their sizes where known, and how far they have been read, for a progress line.
    uint64_t total_size();
    uint64_t position();
    // The one line for each file that was cut short, failed or is in no known format, once;
    // true when a line was written.
    bool report_problems(std::ostream& err);
    // Per file: format, compression, records, days, joined lines, cut records.
    void write_summary(std::ostream& err) const;

    const std::vector<LogInput>& inputs() const { return inputs_; }
    std::vector<LogInput>& inputs() { return inputs_; }

  private:
    std::vector<LogInput> inputs_;
    std::unique_ptr<posix::FileWatch> watch_;
    std::unique_ptr<formats::RecordMerge> merge_;
    std::string time_format_;  // --time-format's pattern, for the file no line of matches
    bool following_ = false;
    bool failed_ = false;
};

// The formats with an example line each.
void list_formats(std::ostream& out);

}  // namespace dayring::logtool
