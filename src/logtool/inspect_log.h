// What the drawing program sees in a log, gathered in one pass with its own readers: the first
// bytes as they lie in the file, then every record as the dial run reads it, summed up per day
// and per minute. Memory stays flat whatever the log's size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "services/files/text_file.h"
#include "services/text/run_error.h"

namespace dayring::logtool {

// How much of the start of a file the line ends and compression are judged by.
inline constexpr size_t FirstBytesExamined = 64 * 1024;

struct FirstBytes {
    bool examined = false;  // false when the bytes could not be looked at
    size_t size = 0;        // bytes looked at (at most FirstBytesExamined)
    size_t carriage_returns = 0;
    size_t line_feeds = 0;
    size_t bare_line_feeds = 0;    // not after a CR
    std::string_view compression;  // "gzip", "bzip2", "xz", "zstd", "lz4", or empty
};

// Counts the line ends of the bytes and names the compressed format they start with, if any.
FirstBytes examine_first_bytes(std::string_view bytes);

// One day as the dial run sees it: a run of records sharing the day key (columns 4-5).
struct DayRecords {
    std::string key;
    std::string first_minute;  // the minute key (columns 1-14) of its first record
    uint64_t first_line = 0;
    uint64_t records = 0;
    uint64_t matches = 0;
    // How far inside the day radius the innermost dot of the day lies: records of one minute
    // are stacked 3 pixels inward each, 13 after one that ticks.
    int64_t deepest = 0;
};

struct BusiestMinute {
    std::string key;
    uint64_t records = 0;
    uint64_t first_line = 0;
};

// The error that stopped the reading, and the line (counted from 1) it was met at: 0 while
// opening and reading the first line.
struct LogFailure {
    RunError error;
    uint64_t line = 0;
};

struct LogScan {
    FirstBytes first_bytes;
    bool seekable = false;  // a file that can be read again (not a pipe)
    uint64_t records = 0;
    // Records whose hour (columns 10-11) or minute (columns 13-14) field is not two digits.
    uint64_t odd_times = 0;
    uint64_t odd_time_line = 0;
    std::string odd_time_example;
    // Every day, up to KeptDays of them; day_count counts them all.
    static constexpr size_t KeptDays = 10000;
    std::vector<DayRecords> days;
    uint64_t day_count = 0;      // runs of one day key: the dials drawn
    uint64_t distinct_days = 0;  // different day keys
    // Records whose time (MM/DD/YY HH:MM:SS) is before the record's before, and the first.
    uint64_t backwards = 0;
    uint64_t first_backwards_line = 0;
    int64_t deepest = 0;  // the largest DayRecords::deepest of all days
    BusiestMinute busiest;
    std::vector<uint64_t> wins;  // records ticked by each rule, by index - 1
    std::optional<LogFailure> failure;
};

// How many records hold a text when case is not minded (the matcher minds it), and the first
// such text as the record writes it.
struct FoldedHits {
    uint64_t records = 0;
    std::string example;
};

// For each text, the records of the log on channel 1 that hold it in any case; empty when the
// log cannot be read.
std::vector<FoldedHits> count_folded(const std::string& name, TextFiles& files,
                                     const std::vector<std::string>& texts);

// Reads the log on channel 1 as the dial run does (open_log, then the records until at_log_end)
// and closes it again. The channel's errors are caught and kept in the result.
LogScan scan_log(const std::string& name, TextFiles& files, const PatternList& patterns);

}  // namespace dayring::logtool
