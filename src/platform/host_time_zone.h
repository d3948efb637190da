// A time zone as the host knows it: the offset from UTC in force at an instant, and the one in
// force when its clocks showed a local time, with the calendar arithmetic both sides share. The
// companion's formats turn instants into calendar days through it; the host answers by its own
// rules.
#pragma once

#include <cstdint>

namespace dayring {

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
constexpr int64_t days_from_civil(int64_t year, int month, int day) noexcept {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t year_of_era = year - era * 400;
    const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

struct CivilDate {
    int64_t year;
    int month;  // 1..12
    int day;    // 1..31
};

constexpr CivilDate civil_from_days(int64_t days) noexcept {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t day_of_era = days - era * 146097;
    const int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t mp = (5 * day_of_year + 2) / 153;
    const int day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {year_of_era + era * 400 + (month <= 2), month, day};
}

// Floor division, for days and minutes before 1970.
constexpr int64_t floor_div(int64_t value, int64_t by) noexcept {
    return value / by - ((value % by != 0) && ((value < 0) != (by < 0)));
}

class TimeZone {
  public:
    virtual ~TimeZone() = default;
    // Seconds east of UTC in force at the instant.
    virtual int32_t offset_at(int64_t utc) = 0;
    // The offset that was in force when the zone's clocks showed local (for a local time that
    // is shown twice or never, whichever the host's rules choose).
    virtual int32_t offset_of_local(int64_t local) = 0;
};

}  // namespace dayring
