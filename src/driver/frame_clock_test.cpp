#include "driver/frame_clock.h"

#include <gtest/gtest.h>

namespace dayring {
namespace {

TEST(FrameClock, CountsTheMinutesOfTheLogsClock) {
    struct Case {
        const char* earlier;
        const char* later;
        int minutes;
    };
    const Case cases[] = {
        {"01/05/26 08:00", "01/05/26 08:01", 1},
        {"01/05/26 08:00", "01/05/26 10:30", 150},
        // Into the next day: the rest of the day and the new day up to its time.
        {"01/05/26 23:50", "01/06/26 00:10", 20},
        {"01/05/26 12:00", "01/09/26 12:00", 1440},
        // Back in time within the day: no time passes.
        {"01/05/26 10:00", "01/05/26 09:00", 0},
        // A time that cannot be read is one change of minute.
        {"01/05/26 xx:00", "01/05/26 09:00", 1},
        {"short", "01/05/26 09:00", 1},
        {"01/05/26 25:00", "01/05/26 09:00", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(minutes_between(c.earlier, c.later), c.minutes) << c.earlier << " -> " << c.later;
}

}  // namespace
}  // namespace dayring
