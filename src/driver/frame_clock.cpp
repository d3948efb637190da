/*
 * Turns two fixed-column minute keys into the minutes that pass between them, from their day and
 * time columns alone.
 */
#include "driver/frame_clock.h"

#include <optional>

namespace dayring {

namespace {

constexpr int MinutesPerDay = 24 * 60;

std::optional<int> two_digits(std::string_view key, size_t at) {
    if (key.size() < at + 2) return std::nullopt;
    const char tens = key[at], ones = key[at + 1];
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return std::nullopt;
    return (tens - '0') * 10 + (ones - '0');
}

// The minute of the day a key names, or nothing.
std::optional<int> minute_of_day(std::string_view key) {
    const auto hour = two_digits(key, 9), minute = two_digits(key, 12);
    if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
    return *hour * 60 + *minute;
}

}  // namespace

int minutes_between(std::string_view earlier, std::string_view later) {
    const auto from = minute_of_day(earlier), to = minute_of_day(later);
    if (!from || !to) return 1;
    // Both times were read, so both keys have at least 14 characters and substr cannot throw.
    // 23:50 to 00:10 gives 1440 - 1430 + 10 = 20; days skipped in between add nothing.
    if (earlier.substr(3, 2) != later.substr(3, 2)) return MinutesPerDay - *from + *to;
    return *to > *from ? *to - *from : 0;
}

}  // namespace dayring
