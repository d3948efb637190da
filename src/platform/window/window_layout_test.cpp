/*
 * Checks the placement and the opening size against worked numbers, with no window or display
 * needed.
 */
#include "platform/window/window_layout.h"

#include <gtest/gtest.h>

namespace dayring {
namespace {

TEST(WindowLayout, PictureIsShownAt4To3WholeMultiplesWhereTheyFit) {
    struct Case {
        int picture_width;
        int area_width;
        int area_height;
        Placement expected;
    };
    // The last row takes the fallback: no whole multiple fits, so the width is min(500, 300 * 4 /
    // 3) = 400 and x is (500 - 400) / 2 = 50.
    const Case cases[] = {
        {640, 640, 480, {0, 0, 640, 480}},
        {640, 1280, 960, {0, 0, 1280, 960}},
        {640, 1400, 1000, {60, 20, 1280, 960}},  // twice, centred in black
        {640, 800, 480, {80, 0, 640, 480}},      // bars left and right
        {640, 640, 700, {0, 110, 640, 480}},     // bars above and below
        {320, 640, 480, {0, 0, 640, 480}},       // 320 x 200 stretched to 4:3
        {320, 1024, 768, {32, 24, 960, 720}},
        {720, 1024, 768, {152, 114, 720, 540}},  // 720 x 348 at 4:3
        {640, 400, 300, {0, 0, 400, 300}},       // smaller than the picture
        {640, 500, 300, {50, 0, 400, 300}},
    };
    // EXPECT_EQ lets later rows run after a failure, and the message names the row by its input.
    for (const auto& c : cases)
        EXPECT_EQ(place_picture(c.picture_width, c.area_width, c.area_height), c.expected)
            << c.picture_width << " in " << c.area_width << "x" << c.area_height;
}

TEST(WindowLayout, WindowOpensAtTheLargestMultipleThatFitsTheDesktop) {
    // Nine tenths leave 921x691, too narrow for 1280.
    EXPECT_EQ(initial_window_size(640, 1024, 768), (WindowSize{640, 480}));
    EXPECT_EQ(initial_window_size(320, 1024, 768), (WindowSize{640, 480}));
    // The room is 1728x972, so 960 lines just fit.
    EXPECT_EQ(initial_window_size(640, 1920, 1080), (WindowSize{1280, 960}));
    // Larger than the desktop, yet still shown once.
    EXPECT_EQ(initial_window_size(640, 600, 400), (WindowSize{640, 480}));
}

}  // namespace
}  // namespace dayring
