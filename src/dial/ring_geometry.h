// The geometry of the dials, to the pixel: the ring's constants, the 24 hour marks around a day's
// centre, the place of a record's dot for its time of day and its depth in the stack of its
// minute, and where each day's dial lies. The dial run draws with it; the companion promises the
// run's pixels with it. Every step is worked as the picture was first drawn, rounding for
// rounding (in extended precision, without fused multiply-adds), so no formula here may be
// rewritten into an equal one.
#pragma once

#include <cstdint>

#include "config/config.h"
#include "dial/dot_round.h"
#include "services/text/number.h"
#include "services/text/run_error.h"

namespace dayring {

// pi as the picture was first drawn with it: the single nearest 3.14159, widened to double, not
// the double nearest pi.
inline constexpr long double RingPi = static_cast<double>(3.14159f);
inline constexpr int HourMarks = 24;
// Each hour mark is a box from its ring point to this many pixels right and down.
inline constexpr int16_t MarkSide = 4;
// A new day's radius is lifted to this when it falls below.
inline constexpr int16_t SmallestDayRadius = 50;
// Each record's dot puts the next dot of its minute this many pixels further inward, and a
// record that ticks this many more.
inline constexpr int16_t DotStep = 3;
inline constexpr int16_t TickStep = 10;
// A tick runs from its dot this fraction of the way toward the centre: 1 / TickDivisor.
inline constexpr float TickDivisor = 20.0f;

// The dials' own integer arithmetic wraps round within 16 bits.
constexpr int16_t wrapped(int value) { return static_cast<int16_t>(value); }

// The dial of one day: its centre (before the vertical scale) and its day radius.
struct DayDial {
    int16_t centre_x = 0;
    int16_t centre_y = 0;
    int16_t radius = 0;
    bool operator==(const DayDial&) const = default;
};

// The first day's dial: STARTX, STARTY and RADIUS.
DayDial first_dial(const Settings& settings);
// The next day's dial as the run moves it at a new day: the radius changed by RADIUSCHG and
// lifted to SmallestDayRadius, the centre moved by XOFFSET and YOFFSET, all wrapping round.
DayDial next_day_dial(const Settings& settings, const DayDial& dial);
// The dial of day n, counted from 0: the first dial moved n times. The centre is worked at once;
// the radius, when RADIUSCHG is not 0, day by day (walk with next_day_dial to visit every day).
DayDial dial_of_day(const Settings& settings, uint64_t day);

// The hour marks go round from the right of the centre, down first: mark 0 is where 18:00 falls
// on the dial, mark 6 midnight (straight below the centre), mark 12 six in the morning. Each
// coordinate is rounded to a 16-bit pixel and raises Overflow at where beyond that range; y has
// the vertical scale (ASPECT) applied before its rounding.
int16_t hour_mark_x(const DayDial& dial, int mark, Here where = Here::current());
int16_t hour_mark_y(const DayDial& dial, float aspect, int mark, Here where = Here::current());

struct RingPoint {
    int16_t x = 0;
    int16_t y = 0;
};
// Both coordinates of the mark's ring point, x first.
inline RingPoint hour_mark(const DayDial& dial, float aspect, int mark,
                           Here where = Here::current()) {
    const int16_t x = hour_mark_x(dial, mark, where);
    return {x, hour_mark_y(dial, aspect, mark, where)};
}

// Where from the centre a record's dot lies for its time of day, as a fraction of the day (0 at
// midnight, straight below the centre, the day going round clockwise).
struct DotDirection {
    long double cosine = 0;
    long double sine = 0;
};
DotDirection dot_direction(double fraction);

// The radius a dot is drawn at: the day radius less the dot's depth in its minute's stack (the
// sum of DotStep and TickStep over the records of the minute before it), wrapping round.
constexpr int16_t stacked_radius(int16_t day_radius, int64_t depth) {
    return static_cast<int16_t>(day_radius - depth);
}

// A dot's pixel at that radius, before the vertical scale; each coordinate raises Overflow at
// where beyond the 16-bit range.
inline int16_t dot_x(const DayDial& dial, const DotDirection& direction, int16_t radius,
                     Here where = Here::current()) {
    return round_dot(dial.centre_x + direction.cosine * radius, where);
}
inline int16_t dot_y(const DayDial& dial, const DotDirection& direction, int16_t radius,
                     Here where = Here::current()) {
    return round_dot(dial.centre_y + direction.sine * radius, where);
}
// A dot's y on the screen: the vertical scale applied to its rounded y, as a single.
inline float dot_screen_y(int16_t y, float aspect, Here where = Here::current()) {
    return round_to_single(y * static_cast<long double>(aspect), where);
}

// A dot's place on the screen for its time of day and its depth in the stack of its minute.
struct DotPlace {
    int16_t x = 0;
    int16_t y = 0;       // before the vertical scale
    float screen_y = 0;  // after it
};
inline DotPlace dot_place(const DayDial& dial, float aspect, double fraction, int64_t depth,
                          Here where = Here::current()) {
    const DotDirection direction = dot_direction(fraction);
    const int16_t radius = stacked_radius(dial.radius, depth);
    DotPlace place;
    place.x = dot_x(dial, direction, radius, where);
    place.y = dot_y(dial, direction, radius, where);
    place.screen_y = dot_screen_y(place.y, aspect, where);
    return place;
}

}  // namespace dayring
