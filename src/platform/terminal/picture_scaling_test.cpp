/*
 * Resamples pictures of a few pixels and compares the whole result, row by row. Shrinking,
 * enlarging and the choice by brightness each have a test, all through a helper that builds the
 * Picture.
 */
#include "platform/terminal/picture_scaling.h"

#include <gtest/gtest.h>

#include <vector>

namespace dayring {
namespace {

// Attribute n shows grey level n * 4: a higher attribute is brighter unless a test says so.
Palette grey_ramp() {
    Palette palette{};
    for (int i = 0; i < 16; ++i) {
        // Attribute 15 gets 60, so the ramp stays within the 6-bit range of 0 to 63.
        const auto level = static_cast<uint8_t>(i * 4);
        palette[static_cast<size_t>(i)] = {level, level, level};
    }
    return palette;
}

std::vector<uint8_t> resample(const std::vector<uint8_t>& pixels, int width, int height,
                              const Palette& palette, int to_width, int to_height) {
    const Picture picture{width, height, pixels, &palette, 16};
    return resample_brightest(picture, to_width, to_height);
}

TEST(PictureScaling, ShrinkingKeepsOnePixelDotsAndLinesAtFullColour) {
    const Palette palette = grey_ramp();
    std::vector<uint8_t> dot(9 * 9, 0);
    dot[4 * 9 + 7] = 15;  // row 4, column 7: target (2, 1)
    EXPECT_EQ(resample(dot, 9, 9, palette, 3, 3),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 15, 0, 0, 0}));

    std::vector<uint8_t> line(6 * 6, 1);
    for (int x = 0; x < 6; ++x) line[2 * 6 + x] = 14;  // one row of 14 on a dim 1
    // Each target covers 3 x 3 source pixels, so row 2 falls in the upper pair and the lower pair
    // stays 1.
    EXPECT_EQ(resample(line, 6, 6, palette, 2, 2), (std::vector<uint8_t>{14, 14, 1, 1}));
}

TEST(PictureScaling, BrightnessComesFromThePaletteNotTheAttributeNumber) {
    Palette palette = grey_ramp();
    palette[1] = {63, 63, 63};
    palette[15] = {0, 0, 0};
    // All four pixels merge into one, and the single white attribute 1 beats three black 15s.
    EXPECT_EQ(resample({15, 1, 15, 15}, 2, 2, palette, 1, 1), (std::vector<uint8_t>{1}));
}

TEST(PictureScaling, EnlargingRepeatsEachPixel) {
    const Palette palette = grey_ramp();
    EXPECT_EQ(resample({1, 2, 3, 4}, 2, 2, palette, 4, 4),
              (std::vector<uint8_t>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
    // Columns start at 0 * 2 / 3 = 0, 1 * 2 / 3 = 0 and 2 * 2 / 3 = 1, giving 5, 5, 9.
    EXPECT_EQ(resample({5, 9}, 2, 1, palette, 3, 2), (std::vector<uint8_t>{5, 5, 9, 5, 5, 9}));
}

}  // namespace
}  // namespace dayring
