/*
 * Reads a log in separate passes over one channel, each of which opens it and closes it again: a
 * look at the first bytes, then the records, fed one by one to running totals. The count of
 * case-folded texts is a further pass of its own. A RunError does not leave these passes: the scan
 * keeps it as its failure, and the count simply ends there.
 */
#include "logtool/inspect_log.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include "dial/ring_geometry.h"
#include "log/log.h"
#include "log/pattern_matcher.h"

namespace dayring::logtool {

namespace {

struct Magic {
    std::string_view bytes;
    std::string_view format;
};
// The xz entry gives its length because it ends in a zero byte, which would otherwise end the
// string; its literal is split so that the 7 is not read as part of the hex escape.
constexpr std::array<Magic, 5> CompressedMagic{{
    {"\x1f\x8b", "gzip"},
    {"BZh", "bzip2"},
    {std::string_view("\xfd"
                      "7zXZ\0",
                      6),
     "xz"},
    {"\x28\xb5\x2f\xfd", "zstd"},
    {"\x04\x22\x4d\x18", "lz4"},
}};

constexpr size_t ExampleLength = 120;

// The size is tested first, so an empty or short field is refused before its characters are looked
// at.
bool two_digits(std::string_view field) {
    return field.size() == 2 && field[0] >= '0' && field[0] <= '9' && field[1] >= '0' &&
           field[1] <= '9';
}

// The start of the file as the channel first read it, or nothing: a seekable file is opened,
// looked ahead into and closed again before the log is opened for real.
std::optional<std::string> first_bytes_of_file(const std::string& name, TextFiles& files) {
    try {
        files.open_input(Text(name), FileChannel);
        const InputChannel* channel = files.channel(FileChannel);
        if (!channel->seekable) {
            files.close_file(FileChannel);
            return std::nullopt;
        }
        // Called for its look ahead, which fills the buffer; the answer itself is not needed.
        files.at_end(FileChannel);
        std::string bytes(channel->buffer, std::min(channel->count, FirstBytesExamined));
        files.close_file(FileChannel);
        return bytes;
    } catch (const RunError&) {
        files.close_file(FileChannel);
        return std::nullopt;
    }
}

// Running totals over the records in the order they are read. The constructor opens the first day,
// add() closes a day when its key changes, and finish() must be called at the end, or the last day
// keeps counts of zero.
class Summary {
  public:
    Summary(LogScan& scan, const LogKeys& keys, size_t rules) : scan_(scan) {
        scan_.wins.assign(rules, 0);
        minute_.assign(keys.minute_key.view());
        start_day(keys.day_key.view(), keys.minute_key.view(), 1);
    }

    void add(const LogRecord& record) {
        const uint64_t line = ++scan_.records;
        if (!(record.day_key() == day_)) start_day(record.day_key(), record.minute_key(), line);
        // The minute key (columns 1-14) takes in the day key (columns 4-5), so a new day brings a
        // new minute and the depth starts again from 0.
        if (!(record.minute_key() == minute_)) {
            minute_.assign(record.minute_key());
            minute_records_ = 0;
            minute_first_line_ = line;
            depth_ = 0;
        }
        if (minute_records_ == 0) minute_first_line_ = line;
        // Only a larger count replaces the busiest minute, so of two equal ones the earlier stays.
        if (++minute_records_ > scan_.busiest.records) {
            scan_.busiest.records = minute_records_;
            scan_.busiest.first_line = minute_first_line_;
            scan_.busiest.key = minute_;
        }
        // The depth is taken before this record adds its own step: a plain record, a ticking one
        // and a plain one in the same minute lie at 0, 3 and 16.
        deepest_ = std::max(deepest_, depth_);
        depth_ += DotStep;
        ++day_records_;
        if (record.match != NoMatch) {
            // Rules are numbered from 1, the wins from 0.
            ++scan_.wins[static_cast<size_t>(record.match - 1)];
            ++day_matches_;
            depth_ += TickStep;
        }
        note_order(record, line);
        if (!two_digits(record.columns(10, 2)) || !two_digits(record.columns(13, 2))) {
            if (scan_.odd_times++ == 0) {
                scan_.odd_time_line = line;
                scan_.odd_time_example.assign(record.line.substr(0, ExampleLength));
            }
        }
    }

    void finish() { end_day(); }

  private:
    // The time as text that sorts: year, month, day, hour, minute, second.
    void note_order(const LogRecord& record, uint64_t line) {
        std::string time;
        // Puts the year first, so 03/05/24 09:07:30 becomes 240305090730 and comparing texts
        // compares times.
        for (size_t column : {7, 1, 4, 10, 13, 16}) time.append(record.columns(column, 2));
        // Compared with the record just before, not the latest time so far: 10:00, 09:00, 09:30
        // counts one step backwards.
        if (line > 1 && time < time_) {
            if (scan_.backwards++ == 0) scan_.first_backwards_line = line;
        }
        time_ = std::move(time);
    }

    void start_day(std::string_view key, std::string_view minute, uint64_t line) {
        // The totals still belong to the day before, so it is closed before they are cleared
        // below.
        if (scan_.day_count > 0) end_day();
        ++scan_.day_count;
        if (seen_days_.insert(std::string(key)).second) ++scan_.distinct_days;
        day_.assign(key);
        if (scan_.days.size() < LogScan::KeptDays)
            scan_.days.push_back({std::string(key), std::string(minute), line, 0, 0, 0});
        day_records_ = 0;
        day_matches_ = 0;
        deepest_ = 0;
    }

    void end_day() {
        scan_.deepest = std::max(scan_.deepest, deepest_);
        // Past KeptDays the current day has no entry, and back() would be an older day; its depth
        // has still been counted above.
        if (scan_.day_count > scan_.days.size()) return;
        DayRecords& day = scan_.days.back();
        day.records = day_records_;
        day.matches = day_matches_;
        day.deepest = deepest_;
    }

    LogScan& scan_;
    std::set<std::string> seen_days_;
    std::string time_;
    std::string day_;
    std::string minute_;
    uint64_t day_records_ = 0;
    uint64_t day_matches_ = 0;
    uint64_t minute_records_ = 0;
    uint64_t minute_first_line_ = 1;
    int64_t depth_ = 0;
    int64_t deepest_ = 0;
};

}  // namespace

FirstBytes examine_first_bytes(std::string_view bytes) {
    FirstBytes found;
    found.examined = true;
    bytes = bytes.substr(0, FirstBytesExamined);
    found.size = bytes.size();
    found.carriage_returns = static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\r'));
    found.line_feeds = static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    // A line feed as the very first byte counts as bare too: of the two in "a\r\nb\nc", one is
    // bare.
    for (size_t at = 0; at < bytes.size(); ++at)
        if (bytes[at] == '\n' && (at == 0 || bytes[at - 1] != '\r')) ++found.bare_line_feeds;
    for (const auto& magic : CompressedMagic)
        if (bytes.starts_with(magic.bytes)) found.compression = magic.format;
    return found;
}

// Gives one entry per text, in the same order; an error midway keeps the counts reached so far.
std::vector<FoldedHits> count_folded(const std::string& name, TextFiles& files,
                                     const std::vector<std::string>& texts) {
    // Folds only a to z and keeps the length, so a place found in the folded line is the same
    // place in the record as written.
    const auto upper = [](std::string_view text) {
        std::string folded(text);
        for (char& c : folded)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return folded;
    };
    std::vector<std::string> folded;
    for (const std::string& text : texts) folded.push_back(upper(text));
    std::vector<FoldedHits> hits(texts.size());
    try {
        open_log(Text(name), files);
        const PatternList none;
        const PatternMatcher matcher(none);
        LogReader reader(files, matcher);
        LogRecord record;
        do {
            reader.read(record);
            const std::string line = upper(record.line);
            for (size_t at = 0; at < folded.size(); ++at) {
                // An empty text would be found in every record, so it is never searched for.
                const size_t found = folded[at].empty() ? std::string::npos : line.find(folded[at]);
                if (found == std::string::npos) continue;
                if (hits[at].records++ == 0)
                    hits[at].example.assign(record.line.substr(found, folded[at].size()));
            }
        } while (!reader.at_end());
    } catch (const RunError&) {
    }
    files.close_file(FileChannel);
    return hits;
}

LogScan scan_log(const std::string& name, TextFiles& files, const PatternList& patterns) {
    LogScan scan;
    if (auto bytes = first_bytes_of_file(name, files)) {
        scan.first_bytes = examine_first_bytes(*bytes);
        scan.seekable = true;
    }
    try {
        const LogKeys keys = open_log(Text(name), files);
        // A log that cannot be seeked keeps what it delivered for the rewind: its start.
        if (!scan.first_bytes.examined)
            scan.first_bytes = examine_first_bytes(files.channel(FileChannel)->delivered);
        const PatternMatcher matcher(patterns);
        LogReader reader(files, matcher);
        Summary summary(scan, keys, static_cast<size_t>(patterns.count()));
        LogRecord record;
        try {
            do {
                reader.read(record);
                summary.add(record);
            } while (!reader.at_end());
        } catch (const RunError& error) {
            scan.failure = LogFailure{error, scan.records + 1};
        }
        // Runs after a failure as well, so the day that was cut short keeps its counts.
        summary.finish();
    } catch (const RunError& error) {
        if (!scan.first_bytes.examined && files.channel(FileChannel) != nullptr)
            scan.first_bytes = examine_first_bytes(files.channel(FileChannel)->delivered);
        scan.failure = LogFailure{error, 0};
    }
    files.close_file(FileChannel);
    return scan;
}

}  // namespace dayring::logtool
