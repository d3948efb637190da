/*
 * Turns the text of a line into the fields of a ParsedTime by running a pattern that was first
 * broken into steps. The steps run from left to right, and a reading helper takes a position and
 * gives the one after what it consumed, or Fail, which ends the run. Fields that depend on each
 * other, such as a 12-hour clock and its AM or PM, are settled only when a run reaches the
 * pattern's last step. The step finders near the end tell a caller how many leading steps give the
 * same fields for lines with the same leading bytes, so that it can run the rest alone.
 */
#include "formats/time_pattern.h"

#include <array>
#include <string>

#include "platform/host_time_zone.h"

namespace dayring::formats {

namespace {

// The same npos that callers of read_time get. It is no position in a line, so a result must be
// compared with it before it is used as an index.
constexpr size_t Fail = std::string_view::npos;

// A plain range test, independent of the locale and defined for negative char values too.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads between min and max digits; the value must lie in [low, high].
inline size_t read_number(std::string_view line, size_t at, int min, int max, int low, int high,
                          int& value) {
    // Two digits, the common case, without the loop.
    if (max == 2 && at + 2 <= line.size() && is_digit(line[at]) && is_digit(line[at + 1]) &&
        (at + 2 == line.size() || !is_digit(line[at + 2]) || max == 2)) {
        // A third digit is left for the next step: 123 gives 12 here and the 3 stays unread.
        const int result = (line[at] - '0') * 10 + (line[at + 1] - '0');
        if (result < low || result > high) return Fail;
        value = result;
        return at + 2;
    }
    // Handles one-digit values and fields of other widths. The callers' max is at most 4, so
    // result cannot overflow an int.
    int count = 0;
    int result = 0;
    while (count < max && at + count < line.size() && is_digit(line[at + count])) {
        result = result * 10 + (line[at + count] - '0');
        ++count;
    }
    // On failure value keeps what it had. With min 1 a lone 7 is accepted, with min 2 it is not.
    if (count < min || result < low || result > high) return Fail;
    value = result;
    return at + count;
}

// All the digits there are, as an instant in units of 10^-scale seconds.
size_t read_epoch(std::string_view line, size_t at, int min, int max, int scale, ParsedTime& time) {
    size_t end = at;
    int64_t value = 0;
    while (end < line.size() && is_digit(line[end])) {
        // Eighteen digits fit in an int64_t whatever they are. Later digits are counted but not
        // added, so an overlong run is refused by its length below instead of overflowing.
        if (end - at < 18) value = value * 10 + (line[end] - '0');
        ++end;
    }
    const size_t count = end - at;
    // The length of the whole run decides, so %E, %Q and %J, whose ranges don't overlap, never
    // accept the same digits.
    if (count < static_cast<size_t>(min) || count > static_cast<size_t>(max)) return Fail;
    int64_t unit = 1;
    for (int i = 0; i < scale; ++i) unit *= 10;
    time.epoch = true;
    // With scale 3, 1798035916123 has unit 1000: the seconds are 1798035916 and the rest 123,
    // which six multiplications by 10 turn into 123000000 nanoseconds.
    time.epoch_seconds = value / unit;
    int64_t rest = value % unit;
    for (int i = scale; i < 9; ++i) rest *= 10;
    time.nanos = static_cast<int32_t>(rest);
    return end;
}

// In lower case, to be compared with lowered input. The index plus one is the month's number, and
// the first three letters tell all twelve apart.
constexpr std::array<std::string_view, 12> MonthNames = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

size_t read_month_name(std::string_view line, size_t at, int& month) {
    if (at + 3 > line.size()) return Fail;
    const char a = lower(line[at]), b = lower(line[at + 1]), c = lower(line[at + 2]);
    for (size_t i = 0; i < MonthNames.size(); ++i) {
        const std::string_view name = MonthNames[i];
        if (name[0] != a || name[1] != b || name[2] != c) continue;
        month = static_cast<int>(i) + 1;
        size_t end = at + 3;
        size_t k = 3;
        // The full name where it is written out.
        while (k < name.size() && end < line.size() && lower(line[end]) == name[k]) ++end, ++k;
        // A partly written name counts as its three letters only: of Sept, Sep is taken and the t
        // is left for the next step to match.
        return k == name.size() ? end : at + 3;
    }
    return Fail;
}

size_t read_fraction(std::string_view line, size_t at, ParsedTime& time) {
    return read_time_fraction(line, at, time);
}

// Writes to time only once the whole offset has been read. The optional %q relies on this: after a
// failed try it carries on with has_offset and offset unchanged.
size_t read_offset(std::string_view line, size_t at, ParsedTime& time) {
    if (at >= line.size()) return Fail;
    if (line[at] == 'Z' || line[at] == 'z') {
        time.has_offset = true;
        time.offset = 0;
        return at + 1;
    }
    if (line[at] != '+' && line[at] != '-') return Fail;
    const int sign = line[at] == '-' ? -1 : 1;
    int hours = 0;
    int minutes = 0;
    size_t end = read_number(line, at + 1, 2, 2, 0, 23, hours);
    if (end == Fail) return Fail;
    // A colon commits to minutes, so +05: with nothing after it fails. Without a colon, minutes
    // are read only if two digits follow, so +05 stands alone as five hours.
    if (end < line.size() && line[end] == ':') {
        size_t after = read_number(line, end + 1, 2, 2, 0, 59, minutes);
        if (after == Fail) return Fail;
        end = after;
    } else if (end + 1 < line.size() && is_digit(line[end]) && is_digit(line[end + 1])) {
        end = read_number(line, end, 2, 2, 0, 59, minutes);
        if (end == Fail) return Fail;
    }
    time.has_offset = true;
    // The sign covers the minutes too: -0330 is -(3 * 3600 + 30 * 60) = -12600.
    time.offset = sign * (hours * 3600 + minutes * 60);
    return end;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr std::array<std::string_view, 7> DayNames = {"sunday",   "monday", "tuesday", "wednesday",
                                                      "thursday", "friday", "saturday"};

// Consumes the name and stores nothing, so a weekday that disagrees with the date is not noticed
// here. Names match as months do: three letters, or the full name.
size_t read_day_name(std::string_view line, size_t at) {
    if (at + 3 > line.size()) return Fail;
    for (const std::string_view name : DayNames) {
        if (lower(line[at]) != name[0] || lower(line[at + 1]) != name[1] ||
            lower(line[at + 2]) != name[2])
            continue;
        size_t end = at + 3, k = 3;
        while (k < name.size() && end < line.size() && lower(line[end]) == name[k]) ++end, ++k;
        return k == name.size() ? end : at + 3;
    }
    return Fail;
}

size_t read_meridiem(std::string_view line, size_t at, ParsedTime& time) {
    if (at + 2 > line.size() || lower(line[at + 1]) != 'm') return Fail;
    const char c = lower(line[at]);
    if (c != 'a' && c != 'p') return Fail;
    time.pm = c == 'p';
    return at + 2;
}

// A zone's name: UTC and its kin are an offset of 0, digits with a sign an offset; any other
// name of letters is read and leaves the time in the reading zone.
size_t read_zone_name(std::string_view line, size_t at, ParsedTime& time) {
    if (at < line.size() && (line[at] == '+' || line[at] == '-'))
        return read_offset(line, at, time);
    size_t end = at;
    while (end < line.size() && is_letter(line[end])) ++end;
    if (end == at) return Fail;
    const std::string_view name = line.substr(at, end - at);
    // Compared with case, unlike month and day names: utc in lower case is consumed as any other
    // name and sets no offset.
    if (name == "UTC" || name == "GMT" || name == "UT" || name == "Z") {
        time.has_offset = true;
        time.offset = 0;
    }
    return end;
}

// %I with %p, and %j, once every field is read.
void finish_fields(ParsedTime& time) {
    // The remainder makes 12 count as 0: 12 AM becomes 0, 12 PM becomes 12 and 3 PM becomes 15.
    // Without AM or PM the hour stays as read.
    if (time.hour12 && time.pm >= 0) time.hour = time.hour % 12 + (time.pm ? 12 : 0);
    if (time.year_day > 0) {
        // A year-less day of the year is counted in a common year.
        const int64_t year = time.year >= 0 ? time.year : 2001;
        // Day 1 is January 1 itself, hence the minus one. Day 60 is March 1 in a common year and
        // February 29 in a leap year. The result replaces any month and day read by other steps.
        const CivilDate date = civil_from_days(days_from_civil(year, 1, 1) + time.year_day - 1);
        time.month = date.month;
        time.day = date.day;
    }
}

}  // namespace

CompiledPattern compile_time_pattern(std::string_view pattern) {
    CompiledPattern steps;
    for (size_t p = 0; p < pattern.size(); ++p) {
        const char c = pattern[p];
        if (c == ' ') {
            steps.push_back({' ', 0});
        } else if (c != '%' || p + 1 == pattern.size()) {
            // A lone % at the end lands here as well and becomes a byte to match, though
            // valid_time_pattern refuses such a pattern.
            steps.push_back({0, c});
        } else {
            const char code = pattern[++p];
            // The composite conversions are their parts.
            const char* parts = code == 'T'   ? "%H:%M:%S"
                                : code == 'F' ? "%Y-%m-%d"
                                : code == 'D' ? "%m/%d/%y"
                                              : nullptr;
            if (parts) {
                // The parts hold no composites, so the recursion goes one level deep. Splicing
                // them in means that later code sees H, M and S and needs no case for T.
                const CompiledPattern inner = compile_time_pattern(parts);
                steps.insert(steps.end(), inner.begin(), inner.end());
            } else if (code == '%') {
                steps.push_back({0, '%'});
            } else {
                // Unknown letters are kept without complaint; a line then fails when
                // read_time_steps reaches that step.
                steps.push_back({code, 0});
            }
        }
    }
    return steps;
}

size_t read_time(std::string_view pattern, std::string_view line, size_t at, ParsedTime& time) {
    // Takes the pattern apart on each call, so a caller with many lines should compile once and
    // use the other overload.
    return read_time(compile_time_pattern(pattern), line, at, time);
}

size_t read_time(const CompiledPattern& pattern, std::string_view line, size_t at,
                 ParsedTime& time) {
    return read_time_steps(pattern, 0, pattern.size(), line, at, time);
}

// Whether fields are settled only once the whole pattern is read (an hour by %I and %p, a day
// of the year): no memo of the fields up to the minute then.
bool settled_at_end(const CompiledPattern& pattern) {
    for (const TimeStep& step : pattern)
        if (step.code == 'I' || step.code == 'p' || step.code == 'j') return true;
    return false;
}

size_t minute_step(const CompiledPattern& pattern) {
    if (settled_at_end(pattern)) return 0;
    // Up to a minute of exactly two digits, nothing before it looks past the bytes the steps
    // up to there take.
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char code = pattern[i].code;
        // A count of steps, usable as last for one run and first for the next. In %Y-%m-%d
        // %H:%M:%S the minute is at index 8, so this gives 9.
        if (code == 'M') return i + 1;
        if (code == 'S' || code == 'f' || code == 'q' || code == 'z' || code == 's' ||
            code == 'E' || code == 'Q' || code == 'J')
            return 0;
    }
    return 0;
}

size_t second_step(const CompiledPattern& pattern) {
    const size_t minute = minute_step(pattern);
    if (minute == 0) return 0;
    size_t second = 0;
    // Only literal bytes may stand before the seconds. In %Y-%m-%d %H:%M:%S the search starts at
    // 9, passes the colon and finds the seconds at index 10, giving 11.
    for (size_t i = minute; i < pattern.size() && second == 0; ++i) {
        if (pattern[i].code == 'S')
            second = i + 1;
        else if (pattern[i].code != 0)
            return 0;
    }
    if (second == 0) return 0;
    for (size_t i = second; i < pattern.size(); ++i) {
        const char code = pattern[i].code;
        // A later date or clock field could differ between lines with equal beginnings: %H:%M:%S
        // %d gives 0 here, while minute_step still gives 3.
        if (code != 0 && code != ' ' && code != 'f' && code != 'q' && code != 'z') return 0;
    }
    return second;
}

// On failure time keeps whatever earlier steps stored, so it should be reset before another
// pattern is tried on the line.
size_t read_time_steps(const CompiledPattern& pattern, size_t first, size_t last,
                       std::string_view line, size_t at, ParsedTime& time) {
    for (size_t index = first; index < last; ++index) {
        const TimeStep& step = pattern[index];
        if (step.code == 0) {
            if (at >= line.size() || line[at] != step.literal) return Fail;
            ++at;
            continue;
        }
        switch (step.code) {
            case ' ':
                while (at < line.size() && is_blank(line[at])) ++at;
                continue;
            case 'Y':
                at = read_number(line, at, 4, 4, 0, 9999, time.year);
                break;
            case 'y': {
                int year = 0;
                at = read_number(line, at, 2, 2, 0, 99, year);
                // 68 becomes 2068 and 69 becomes 1969. If the read failed, the year set here is of
                // no use, as the check after the switch gives up.
                time.year = year < 69 ? 2000 + year : 1900 + year;
                break;
            }
            case 'm':
                // Takes two digits where it can: for %m%d, 111 is month 11 and day 1.
                at = read_number(line, at, 1, 2, 1, 12, time.month);
                break;
            case 'e':
                // Skips a single blank, enough for a day padded to two columns; a second one makes
                // the number fail.
                if (at < line.size() && line[at] == ' ') ++at;
                [[fallthrough]];
            case 'd':
                at = read_number(line, at, 1, 2, 1, 31, time.day);
                break;
            case 'b':
            case 'h':
            case 'B':
                at = read_month_name(line, at, time.month);
                break;
            case 'H':
                at = read_number(line, at, 1, 2, 0, 23, time.hour);
                break;
            case 'I':
                at = read_number(line, at, 1, 2, 1, 12, time.hour);
                time.hour12 = true;
                break;
            case 'p':
                at = read_meridiem(line, at, time);
                break;
            case 'a':
            case 'A':
                at = read_day_name(line, at);
                break;
            case 'j': {
                int day = 0;
                at = read_number(line, at, 1, 3, 1, 366, day);
                time.year_day = static_cast<int16_t>(day);
                break;
            }
            case 'Z':
                at = read_zone_name(line, at, time);
                break;
            case 'M':
                // Exactly two digits, which minute_step depends on: a variable width would make
                // the result hang on the byte after it.
                at = read_number(line, at, 2, 2, 0, 59, time.minute);
                break;
            case 'S':
                // Allows 60 for a leap second.
                at = read_number(line, at, 2, 2, 0, 60, time.second);
                break;
            case 'z':
                at = read_offset(line, at, time);
                break;
            case 'q': {
                const size_t end = read_offset(line, at, time);
                if (end != Fail) at = end;
                break;
            }
            case 'f':
                at = read_fraction(line, at, time);
                break;
            case 'i':
                // Exactly one byte is required here, and a tab does not count, unlike a blank in
                // the pattern.
                if (at >= line.size() || (line[at] != 'T' && line[at] != ' ')) return Fail;
                ++at;
                break;
            case '<':
                if (at < line.size() && line[at] == '<') {
                    size_t end = at + 1;
                    while (end < line.size() && end - at <= 3 && is_digit(line[end])) ++end;
                    // Once a < is there, it must open one to three digits and a closing >;
                    // anything else fails the line instead of being passed over. <34> moves the
                    // position by four.
                    if (end == at + 1 || end >= line.size() || line[end] != '>') return Fail;
                    at = end + 1;
                }
                break;
            case 's':
                at = read_epoch(line, at, 1, 11, 0, time);
                break;
            case 'E':
                at = read_epoch(line, at, 9, 11, 0, time);
                break;
            case 'Q':
                at = read_epoch(line, at, 12, 14, 3, time);
                break;
            case 'J':
                at = read_epoch(line, at, 15, 17, 6, time);
                break;
            default:
                return Fail;
        }
        // The one check for the helpers called above; it must come before the next step uses the
        // position.
        if (at == Fail) return Fail;
    }
    // A run that stops earlier leaves the hour and day of year unsettled; the run that takes the
    // remaining steps settles them.
    if (last == pattern.size()) finish_fields(time);
    return at;
}

bool valid_time_pattern(std::string_view pattern, std::string& why) {
    // Must agree with the letters that compile_time_pattern expands and read_time_steps handles; a
    // new conversion has to be added here too.
    constexpr std::string_view Known = "YymedbhBHIMSTFDzZqfi<sEQJaApj%";
    bool hour = false;
    bool instant = false;
    for (size_t p = 0; p < pattern.size(); ++p) {
        if (pattern[p] != '%') continue;
        if (p + 1 == pattern.size()) {
            why = "the pattern ends in a lone %";
            return false;
        }
        // Moving past the letter keeps the second % of %% from starting a conversion, so %%H is a
        // percent sign and a literal H and counts as no hour.
        const char c = pattern[++p];
        if (Known.find(c) == std::string_view::npos) {
            why = std::string("%") + c + " is not a conversion it knows";
            return false;
        }
        hour |= c == 'H' || c == 'T' || c == 'I';
        instant |= c == 's' || c == 'E' || c == 'Q' || c == 'J';
    }
    // A date alone, such as %F, is refused, while %H without minutes passes. The text in why is
    // set only on refusal.
    if (!hour && !instant) {
        why = "the pattern reads no hour (%H, %I or %T) and no instant (%s)";
        return false;
    }
    return true;
}

}  // namespace dayring::formats
