#include "dial/ring_geometry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "services/text/run_error.h"
#include "tests/raised_error.h"

namespace dayring {
namespace {

Settings moving(int16_t radius, int16_t change, int16_t start_x, int16_t start_y, int16_t x_offset,
                int16_t y_offset) {
    Settings settings;
    settings.radius = radius;
    settings.radius_change = change;
    settings.start_x = start_x;
    settings.start_y = start_y;
    settings.x_offset = x_offset;
    settings.y_offset = y_offset;
    return settings;
}

// Day n's dial, worked at once, is the first dial moved day by day n times: through a radius
// that shrinks to the smallest and stays there, one that grows past 16 bits and is lifted back,
// one below the smallest from the start, and centres that wrap round both ways.
TEST(RingGeometry, DayNIsTheFirstDialMovedNTimes) {
    const Settings cases[] = {
        moving(150, 0, 160, 150, 25, 14),         moving(120, -7, 300, 100, -20, 9),
        moving(32000, 300, 0, 0, 32767, -32768),  moving(20, 0, -32768, 32767, -1, 1),
        moving(60, 13, 32700, -32700, 300, -300),
    };
    for (const Settings& settings : cases) {
        SCOPED_TRACE("radius " + std::to_string(settings.radius) + " change " +
                     std::to_string(settings.radius_change));
        DayDial walked = first_dial(settings);
        for (uint64_t day = 0; day < 400; ++day) {
            if (day > 0) walked = next_day_dial(settings, walked);
            ASSERT_EQ(dial_of_day(settings, day), walked) << "day " << day;
        }
    }
    // The first day keeps a radius below the smallest; the next is lifted to it.
    EXPECT_EQ(dial_of_day(moving(20, 0, 0, 0, 0, 0), 0).radius, 20);
    EXPECT_EQ(dial_of_day(moving(20, 0, 0, 0, 0, 0), 1).radius, SmallestDayRadius);
}

// The clock on the dial: midnight straight below the centre, six in the morning left of it, noon
// above, six in the evening right; the hour marks start at the evening's place and go round
// the same way. The vertical scale applies to the ring's y before its rounding and to a dot's
// after; a dot's depth takes it inward, wrapping round within 16 bits.
TEST(RingGeometry, MarksAndDotsLieWhereTheClockPutsThem) {
    const DayDial dial{100, 200, 50};
    struct Mark {
        int mark;
        int16_t x, y;
    };
    for (const Mark& m : {Mark{0, 150, 100}, Mark{6, 100, 125}, Mark{12, 50, 100},
                          Mark{18, 100, 75}, Mark{3, 135, 118}}) {
        const RingPoint point = hour_mark(dial, 0.5f, m.mark);
        EXPECT_EQ(point.x, m.x) << "mark " << m.mark;
        EXPECT_EQ(point.y, m.y) << "mark " << m.mark;
    }
    struct Dot {
        double fraction;
        int64_t depth;
        int16_t x, y;
    };
    for (const Dot& d :
         {Dot{0.0, 0, 100, 250}, Dot{0.25, 0, 50, 200}, Dot{0.5, 3, 100, 153},
          Dot{0.75, 13, 137, 200}, Dot{0.0, 65536 + 10, 100, 240}, Dot{0.0, 60, 100, 190}}) {
        const DotPlace place = dot_place(dial, 0.5f, d.fraction, d.depth);
        EXPECT_EQ(place.x, d.x) << "fraction " << d.fraction << " depth " << d.depth;
        EXPECT_EQ(place.y, d.y) << "fraction " << d.fraction << " depth " << d.depth;
        EXPECT_EQ(place.screen_y, d.y * 0.5f);
    }
}

// A coordinate beyond 16 bits raises Overflow at the place that asked for it, so that the run
// can name its own line for each coordinate.
TEST(RingGeometry, ACoordinateBeyondSixteenBitsRaisesOverflowAtItsCaller) {
    const DayDial high{0, 32760, 100};
    EXPECT_EQ(error_of([&] { hour_mark_x(high, 0); }), 0);
    EXPECT_EQ(error_of([&] { hour_mark_y(high, 1.0f, 6); }), 6);
    EXPECT_EQ(error_of([&] { hour_mark_y(high, 0.5f, 6); }), 0);
    EXPECT_EQ(error_of([&] { dot_place(high, 1.0f, 0.0, 0); }), 6);
    EXPECT_EQ(error_of([&] { dot_place(high, 1.0f, 0.0, 93); }), 0);
    const DayDial wide{32760, 0, 100};
    const Here asked = Here::current();
    const auto site_of = [](const auto& operation) -> CallSite {
        try {
            operation();
        } catch (const RunError& error) {
            return error.site;
        }
        return {};
    };
    EXPECT_EQ(site_of([&] { dot_x(wide, dot_direction(0.75), 100, asked); }), call_site_of(asked));
    EXPECT_EQ(site_of([&] { hour_mark(wide, 1.0f, 0, asked); }), call_site_of(asked));
    EXPECT_EQ(site_of([&] { hour_mark_y(high, 1.0f, 6, asked); }), call_site_of(asked));
}

}  // namespace
}  // namespace dayring
