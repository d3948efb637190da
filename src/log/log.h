// The log: one record per line, the day in columns 4-5 and the time of day in columns 10-14,
// read once for a priming line, rewound, then read whole on channel 1.
#pragma once

#include <string_view>

#include "config/config.h"
#include "log/pattern_matcher.h"
#include "services/text.h"
#include "services/text_file.h"

namespace dayring {

// What one log line yields. The line is a view of the channel's bytes, valid until the log is
// read or tested for its end again; the keys are views of the line, so no line costs a copy.
struct LogRecord {
    std::string_view line;
    double fraction = 0.0;  // the time of day: (hours * 60 + minutes) / 1440, unchecked
    int match = NoMatch;    // the first rule whose pattern occurs in the line

    // Columns 4-5; shorter or empty when the line is.
    std::string_view day_key() const noexcept { return columns(4, 2); }
    // Columns 1-14; shorter or empty when the line is.
    std::string_view minute_key() const noexcept { return columns(1, 14); }
    // Columns first .. first + count - 1, cut at the end of the line.
    std::string_view columns(size_t first, size_t count) const noexcept;
};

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

// The first rule (1-based) whose pattern occurs in the line, or NoMatch.
inline int first_match(std::string_view line, const PatternMatcher& matcher) noexcept {
    return matcher.first_match(line);
}

}  // namespace dayring
