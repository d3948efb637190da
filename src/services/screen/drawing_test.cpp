/*
 * Checks the drawing operations by drawing on a VGA screen and comparing the full set of lit
 * pixels with an expected set, so a stray pixel fails just as a missing one does. The fixture
 * selects the mode, which also resets the current point, clip rectangle and style that later
 * operations depend on. Rounding and clipping are also called directly, where exact values matter
 * more than pixels. Errors are compared by number: 6 for overflow, 5 for an illegal call.
 */
#include "services/screen/drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "services/text/run_error.h"
#include "tests/raised_error.h"

namespace dayring {
namespace {

using Pixels = std::set<std::pair<int, int>>;

// The pixels whose attribute is not 0.
Pixels lit(const Screen& screen) {
    // Attribute 0 counts as unlit, so a test has to draw in another colour to see anything. The
    // set drops repeats: a corner drawn by two sides of a box appears once.
    Pixels pixels;
    const Framebuffer& fb = screen.framebuffer();
    for (int y = 0; y < fb.height(); ++y)
        for (int x = 0; x < fb.width(); ++x)
            if (fb.at(x, y) != 0) pixels.insert({x, y});
    return pixels;
}

// Both corners are included. The smaller values must come first, or the loops do not run and the
// set is empty.
Pixels box(int x1, int y1, int x2, int y2) {
    Pixels pixels;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) pixels.insert({x, y});
    return pixels;
}

struct DrawingFixture {
    explicit DrawingFixture(int16_t mode = 12) : screen(*display_caps_for("vga")) {
        screen.select_mode(mode);
    }
    void line(Point from, Point to, int16_t colour = 15, LineStyle style = Solid) {
        draw_line(screen, CoordArg::absolute(from.x, from.y), CoordArg::absolute(to.x, to.y),
                  colour, style, 0);
    }
    Point current() const { return screen.drawing_state().current_point; }
    // Sets the point directly, with no drawing and no clipping, so a test can start off the
    // screen.
    void move_to(int16_t x, int16_t y) { screen.drawing_state().current_point = {x, y}; }
    Screen screen;
};

TEST(RoundCoordinate, HalvesGoToTheEvenNeighbour) {
    // Ties come in pairs to show the parity rule: 2.5 falls to 2 while 3.5 rises to 4. The values
    // 2.4999 and -7.75 are not ties and simply go to the nearest integer.
    const std::vector<std::pair<float, int>> cases = {
        {2.5f, 2},   {3.5f, 4},    {-2.5f, -2},         {-0.5f, 0},        {0.5f, 0},   {10.5f, 10},
        {11.5f, 12}, {2.4999f, 2}, {-32768.5f, -32768}, {32767.4f, 32767}, {-7.75f, -8}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(round_coordinate(value), expected) << value;
}

TEST(RoundCoordinate, OutsideTheSixteenBitRangeIsOverflow) {
    // The value -32768.51 lies just past the lowest accepted tie, -32768.5. Not-a-number fails
    // both range comparisons and so takes the same error path.
    for (const float value : {32767.5f, 32768.0f, -32768.51f, 1e30f, -1e30f, INFINITY, NAN})
        EXPECT_EQ(error_of([&] { round_coordinate(value); }), 6) << value;
}

TEST(Lines, RowChangesAQuarterOfTheWayAcross) {
    struct Case {
        Point from, to;
        Pixels expected;
    };
    // The row changes where the true height first reaches a quarter past the current row. For (0,
    // 0)-(8, 3) the height is 3x / 8, which reaches 0.25, 1.25 and 2.25 at x = 1, 4 and 6.
    const std::vector<Case> cases = {
        {{0, 0}, {4, 1}, {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {{4, 1}, {0, 0}, {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {{0, 0}, {8, 3}, {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 3}, {8, 3}}},
        {{0, 0}, {1, 4}, {{0, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}}},
        {{0, 1}, {4, 0}, {{0, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}},
        {{5, 5}, {5, 5}, {{5, 5}}},
        {{3, 3}, {0, 0}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
    };
    for (const Case& c : cases) {
        DrawingFixture f;
        f.line(c.from, c.to);
        EXPECT_EQ(lit(f.screen), c.expected)
            << "(" << c.from.x << "," << c.from.y << ")-(" << c.to.x << "," << c.to.y << ")";
        // The current point is the second end as given, even when the pixels were visited from the
        // other end.
        EXPECT_EQ(f.current(), c.to);
    }
}

TEST(Lines, ClippedEndsFollowTheCrossingRounding) {
    struct Case {
        Point from, to;
        LineEnds clipped;
    };
    // In the third case the crossing lies 10 / 40 = 0.25 of a row up, which rounds to 0 and leaves
    // row 5. In the last only the second end is outside; it moves from 1000 to 479 and is returned
    // first.
    const std::vector<Case> cases = {
        // The offset 0.5 from y = 5 rounds away from zero, as does -0.5.
        {{-10, 5}, {10, 6}, {{0, 6}, {10, 6}}},
        {{-10, 6}, {10, 5}, {{0, 5}, {10, 5}}},
        {{-10, 5}, {30, 6}, {{0, 5}, {30, 6}}},
        // An inside first end is exchanged, so the outside one is always worked on.
        {{10, 6}, {-10, 5}, {{0, 6}, {10, 6}}},
        {{320, 240}, {320, 1000}, {{320, 479}, {320, 240}}},
    };
    const ClipRect screen{0, 0, 639, 479};
    for (const Case& c : cases) {
        const auto ends = clip_line(screen, c.from, c.to);
        ASSERT_TRUE(ends.has_value());
        EXPECT_EQ(*ends, c.clipped) << "(" << c.from.x << "," << c.from.y << ")";
    }
    // Both ends share an edge they lie beyond: the left one here, the right and bottom ones in the
    // next check. Such a line is dropped before a crossing is worked out.
    EXPECT_FALSE(clip_line(screen, {-5, 0}, {-1, 400}).has_value());
    EXPECT_FALSE(clip_line(screen, {700, 500}, {650, 900}).has_value());
}

TEST(Lines, ClippedLineIsRasterisedFromItsClippedEnds) {
    DrawingFixture f;
    f.line({-10, 5}, {30, 6});
    // Clipping gives (0, 5)-(30, 6), so the row changes at the first x where x / 30 reaches a
    // quarter, which is 8.
    Pixels expected = box(0, 5, 7, 5);
    expected.merge(box(8, 6, 30, 6));
    EXPECT_EQ(lit(f.screen), expected);

    // The clipped line need not pass through the unclipped line's pixels.
    DrawingFixture g;
    // The crossing 3 * 8 / 20 = 1.2 rounds to 1, so the walk restarts at (0, 1) with slope 2 / 12
    // and reaches row 2 at x = 2. The unclipped line would already be on row 2 at x = 1.
    g.line({-8, 0}, {12, 3});
    const Pixels pixels = lit(g.screen);
    EXPECT_TRUE(pixels.contains({0, 1}) && pixels.contains({1, 1}) && pixels.contains({2, 2}));
}

TEST(Lines, LineBeyondOneEdgeDrawsNothingButMovesTheCurrentPoint) {
    DrawingFixture f;
    f.line({-20, 10}, {-3, 300});
    EXPECT_TRUE(lit(f.screen).empty());
    EXPECT_EQ(f.current(), (Point{-3, 300}));
}

TEST(Lines, CrossingFarOutsideIsOverflow) {
    const ClipRect screen{0, 0, 639, 479};
    // Dy / Dx needs 15 more bits than Dx has.
    EXPECT_EQ(error_of([&] { clip_line(screen, {-1, -32768}, {0, 32767}); }), 6);
    // The x difference of 65535 is halved to 32767 and the slope is small, so a line across the
    // whole 16-bit width is still accepted.
    EXPECT_EQ(error_of([&] { clip_line(screen, {-32768, 0}, {32767, 479}); }), 0);
}

TEST(Lines, CrossingJustShortOfOverflowIsTruncated) {
    // Dx 52767 is halved to 26383; the remainder times the distance to the edge has 14 bits
    // more than Dx, so 13422 * 20000 / 26383 = 10174.73 is truncated, not rounded; so is the
    // crossing of the right edge, -16670 * -32128 / -32767 = -16344.91.
    const ClipRect tall{0, -32768, 639, 32767};
    // The left crossing is worked out first, then the ends are exchanged for the right one, which
    // gives 26844 - 16344 = 10500. That end was worked on last and therefore comes first.
    const auto ends = clip_line(tall, {-20000, 0}, {32767, 26844});
    ASSERT_TRUE(ends.has_value());
    EXPECT_EQ(*ends, (LineEnds{{639, 10500}, {0, 10174}}));
}

TEST(Lines, StyleIsConsumedFromBitFifteenAndSolidAfterwards) {
    DrawingFixture f;
    // Twenty pixels outrun the 16 pattern bits, so the last four take the leading F again.
    f.line({0, 0}, {19, 0}, 15, static_cast<LineStyle>(0xF0F0));
    Pixels expected = box(0, 0, 3, 0);
    expected.merge(box(8, 0, 11, 0));
    expected.merge(box(16, 0, 19, 0));
    EXPECT_EQ(lit(f.screen), expected);
    EXPECT_EQ(f.screen.drawing_state().style, Solid);
    f.line({0, 2}, {19, 2});
    EXPECT_EQ(lit(f.screen).size(), expected.size() + 20);
}

TEST(Lines, VerticalLineIsVisitedFromTheClippedEndWhenTheSecondEndIsOutside) {
    DrawingFixture f;
    // From (5, 470) down to (5, 490): clipped at row 479 and visited upward from there, so the
    // pattern's first pixel is at the bottom.
    f.line({5, 470}, {5, 490}, 15, static_cast<LineStyle>(0x8000));
    EXPECT_EQ(lit(f.screen), (Pixels{{5, 479}}));
}

TEST(Lines, BoxOutlineRunsOnePatternRoundItsSides) {
    DrawingFixture f;
    draw_line(f.screen, CoordArg::absolute(0, 0), CoordArg::absolute(3, 2), 15, Solid, 1);
    Pixels expected = box(0, 0, 3, 2);
    expected.erase({1, 1});
    expected.erase({2, 1});
    EXPECT_EQ(lit(f.screen), expected);

    // The bottom side comes first and takes the pattern's first four bits.
    DrawingFixture g;
    // The four set bits go to the bottom side. The top, right and left sides take 4 + 3 + 3 = 10
    // of the 12 clear bits, so nothing else is lit.
    draw_line(g.screen, CoordArg::absolute(0, 0), CoordArg::absolute(3, 2), 15,
              static_cast<LineStyle>(0xF000), 1);
    EXPECT_EQ(lit(g.screen), box(0, 2, 3, 2));
}

TEST(Boxes, FilledBoxCoversBothCornersAndIsClamped) {
    struct Case {
        Point start;
        int16_t dx1, dy1, dx2, dy2;
        Pixels expected;
        Point after;
    };
    // Only the pixels are clamped. The box from (637, 477) is cut at 639 and 479, yet the current
    // point goes on to (641, 481).
    const std::vector<Case> cases = {
        {{10, 10}, 0, 0, 4, 4, box(10, 10, 14, 14), {14, 14}},
        {{10, 10}, 4, 4, -4, -4, box(10, 10, 14, 14), {10, 10}},
        {{637, 477}, 0, 0, 4, 4, box(637, 477, 639, 479), {641, 481}},
        {{700, 10}, 0, 0, 4, 4, {}, {704, 14}},
        {{-2, -2}, 0, 0, 4, 4, box(0, 0, 2, 2), {2, 2}},
    };
    for (const Case& c : cases) {
        DrawingFixture f;
        f.move_to(c.start.x, c.start.y);
        fill_box_relative(f.screen, c.dx1, c.dy1, c.dx2, c.dy2, 15);
        EXPECT_EQ(lit(f.screen), c.expected) << c.start.x << "," << c.start.y;
        EXPECT_EQ(f.current(), c.after);
    }
}

TEST(Boxes, CornerBeyondSixteenBitsIsOverflow) {
    DrawingFixture f;
    f.move_to(32767, 0);
    // The first corner resolves to (32767, 0); the second would be 32771, which raises before any
    // filling begins.
    EXPECT_EQ(error_of([&] { fill_box_relative(f.screen, 0, 0, 4, 4, 15); }), 6);
    EXPECT_TRUE(lit(f.screen).empty());
}

TEST(Points, PlotSetsPixelsInsideTheClipRectangleOnly) {
    DrawingFixture f;
    plot_point(f.screen, 639, 479, 15);
    EXPECT_EQ(f.screen.framebuffer().at(639, 479), 15);
    plot_point(f.screen, 640, 100, 15);
    EXPECT_EQ(f.current(), (Point{640, 100}));
    // Ties go to even on both axes: (10.5, 20.5) lands on (10, 20) and (11.5, 21.5) on (12, 22).
    plot_point_real(f.screen, 10.5f, 20.5f, 3);
    plot_point_real(f.screen, 11.5f, 21.5f, 4);
    EXPECT_EQ(f.screen.framebuffer().at(10, 20), 3);
    EXPECT_EQ(f.screen.framebuffer().at(12, 22), 4);
    // The third pixel is (639, 479). The point at x = 640 is one column outside and was only
    // stored.
    EXPECT_EQ(lit(f.screen).size(), 3u);
    EXPECT_EQ(error_of([&] { plot_point_real(f.screen, 32767.5f, 0, 15); }), 6);
    plot_point_real(f.screen, -32768.5f, 0, 15);
    EXPECT_EQ(f.current(), (Point{-32768, 0}));
}

TEST(Points, RelativeRealOffsetIsRoundedBeforeItIsAdded) {
    DrawingFixture f;
    f.move_to(100, 100);
    line_relative_real(f.screen, 2.5f, -2.5f, 15);
    EXPECT_EQ(f.current(), (Point{102, 98}));
    EXPECT_EQ(lit(f.screen), (Pixels{{100, 100}, {101, 99}, {102, 98}}));
    // Both offsets round to 0, so this is a single pixel on the current point, which does not
    // move.
    line_relative_real(f.screen, 0.5f, 0.5f, 15);
    EXPECT_EQ(f.current(), (Point{102, 98}));
}

TEST(Points, TickFromADotOffTheScreenStartsAtTheStoredDot) {
    DrawingFixture f;
    plot_point_real(f.screen, -1.0f, 0.0f, 15);
    // The line runs from the stored -1 to 4. Had the dot been clamped to 0, the line would have
    // ended at 5.
    line_relative_real(f.screen, 5.0f, 0.0f, 15);
    EXPECT_EQ(lit(f.screen), box(0, 0, 4, 0));
}

TEST(Points, LineFromTheCentreAfterSelection) {
    DrawingFixture f;
    // With no first coordinate the line starts at the current point, which the mode selection put
    // at 640 / 2 and 480 / 2.
    draw_line(f.screen, std::nullopt, CoordArg::relative(10, 0), 15, Solid, 0);
    EXPECT_EQ(lit(f.screen), box(320, 240, 330, 240));
}

TEST(Colours, MinusOneIsTheForegroundForLinesAndBoxesOnly) {
    for (const int16_t mode : {12, 13}) {
        DrawingFixture f(mode);
        plot_point(f.screen, 1, 1, -1);
        f.line({3, 3}, {4, 3}, -1);
        f.move_to(10, 10);
        fill_box_relative(f.screen, 0, 0, 1, 1, -1);
        // plot_point hands -1 to resolve_attribute like any colour, and the result depends on the
        // mode. draw_line replaces -1 with the foreground first, so the line and the box give 15
        // in both modes.
        EXPECT_EQ(f.screen.framebuffer().at(1, 1), mode == 12 ? 15 : 255);
        EXPECT_EQ(f.screen.framebuffer().at(3, 3), 15);
        EXPECT_EQ(f.screen.framebuffer().at(10, 10), 15);
    }
}

TEST(Refusals, TextModeAndUnknownKindsAreIllegal) {
    // No mode is selected on this screen, so it is still in text mode.
    Screen text(*display_caps_for("vga"));
    EXPECT_EQ(error_of([&] { plot_point(text, 1, 1, 15); }), 5);
    EXPECT_EQ(error_of([&] { plot_point_real(text, 1, 1, 15); }), 5);
    EXPECT_EQ(error_of([&] { fill_box_relative(text, 0, 0, 4, 4, 15); }), 5);
    EXPECT_EQ(error_of([&] { line_relative_real(text, 1, 1, 15); }), 5);

    DrawingFixture f;
    for (const LineKind kind : {-1, 3, 100})
        EXPECT_EQ(error_of([&] {
                      draw_line(f.screen, std::nullopt, CoordArg::absolute(5, 5), 15, Solid, kind);
                  }),
                  5);
    // The coordinates were resolved before the kind was looked at.
    EXPECT_EQ(f.current(), (Point{5, 5}));
    EXPECT_EQ(f.screen.drawing_state().style, Solid);
}

}  // namespace
}  // namespace dayring
