// Reading a time from a line by a pattern in the manner of strptime: conversions start with %,
// a blank matches any run of blanks and tabs (also none), every other byte matches itself.
//
//   %Y year (4 digits)      %y year (2 digits, 69-99: 19xx)   %m month   %d day   %e day (blank
//   allowed before it)      %b %h %B month name (English, any case)   %H hour   %M minute
//   %S second   %T = %H:%M:%S   %F = %Y-%m-%d   %D = %m/%d/%y   %z offset (Z, +hh:mm, +hhmm,
//   +hh)   %s seconds since 1970   %a %A weekday name (English, any case, not checked)
//   %I hour 1-12   %p AM or PM   %j day of the year   %Z zone name (UTC, GMT and Z, or a
//   numeric offset, are offsets; other names leave the time in the reading zone)   %% a percent
//   sign
// and these of the log formats' own:
//   %f an optional fraction of a second (. or , and digits)   %q an optional offset
//   %i T or a blank between date and time   %< an optional syslog priority (<digits>)
//   %E seconds since 1970 in 9 to 11 digits   %Q milliseconds since 1970   %J microseconds since
//   1970
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace dayring::formats {

struct ParsedTime {
    int year = -1;  // -1: the line gives none
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int32_t nanos = 0;
    bool has_offset = false;
    int32_t offset = 0;  // seconds east of UTC
    bool epoch = false;  // the line gives an instant: epoch_seconds
    int64_t epoch_seconds = 0;
    bool hour12 = false;  // the hour was read by %I, and pm by %p (-1: none)
    int8_t pm = -1;
    int16_t year_day = 0;  // by %j (0: none)
};

// A pattern taken apart once into its steps, so that reading a line does not parse it again.
struct TimeStep {
    char code;     // a conversion letter, ' ' for a run of blanks, 0 for a byte to match
    char literal;  // the byte, for code 0
};
using CompiledPattern = std::vector<TimeStep>;
CompiledPattern compile_time_pattern(std::string_view pattern);

// Reads line from position at by pattern; gives the position after the match, or npos when
// the line does not match.
size_t read_time(const CompiledPattern& pattern, std::string_view line, size_t at,
                 ParsedTime& time);
size_t read_time(std::string_view pattern, std::string_view line, size_t at, ParsedTime& time);
// Steps [first, last) of a pattern only.
size_t read_time_steps(const CompiledPattern& pattern, size_t first, size_t last,
                       std::string_view line, size_t at, ParsedTime& time);
// The step after which the fields read so far (up to the minute) are the same for every line
// that starts with the same bytes, so a reader may remember them; 0 when there is none.
size_t minute_step(const CompiledPattern& pattern);
// Likewise up to the second, where only bytes to match lie between the minute and the second and
// the steps after it read no calendar or clock field (a fraction or an offset at most): lines
// that start with the same bytes up to there name the same local second. 0 when there is none.
size_t second_step(const CompiledPattern& pattern);

// %f: an optional fraction of a second at position at (. or , and digits); gives the position
// after it (at when there is none).
inline size_t read_time_fraction(std::string_view line, size_t at, ParsedTime& time) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (at + 1 >= line.size() || (line[at] != '.' && line[at] != ',') || !digit(line[at + 1]))
        return at;
    ++at;
    int32_t nanos = 0;
    int digits = 0;
    while (at < line.size() && digit(line[at])) {
        if (digits < 9) nanos = nanos * 10 + (line[at] - '0'), ++digits;
        ++at;
    }
    for (; digits < 9; ++digits) nanos *= 10;
    time.nanos = nanos;
    return at;
}

// Days in a month of a proleptic Gregorian year, and whether a date is one of its days.
constexpr int days_in_month(int64_t year, int month) noexcept {
    constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : Days[month - 1];
}
constexpr bool real_date(int64_t year, int month, int day) noexcept {
    return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

// Whether a pattern names at least a time of day or an instant and uses only known
// conversions: what --time-format accepts.
bool valid_time_pattern(std::string_view pattern, std::string& why);

}  // namespace dayring::formats
