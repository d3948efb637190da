// The layout's numbers on small summaries whose picture is known: where a time lies on a dial,
// how a minute's spoke is split and scaled, the calendar's columns, the drawing program's
// stacking, the hour numbers and the legend.
#include "render/layout.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/host_time_zone.h"

namespace dayring::render {
namespace {

constexpr int16_t Red = 4;
const int64_t Monday = days_from_civil(2026, 3, 9);
// Places agree to a hundredth of a unit: the dials turn with the drawing program's pi, 3e-6 short
// of the true one.
constexpr double Close = 0.01;

Summary one_rule_summary() { return Summary({{"error", Red}}); }

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
double distance(SpokePoint a, Point b) { return distance(Point(a), b); }
double distance(SpokePoint a, SpokePoint b) { return distance(Point(a), Point(b)); }

const RuleMarks* marks_of(const Dial& dial, int rule) {
    for (const RuleMarks& marks : dial.marks)
        if (marks.rule == rule) return &marks;
    return nullptr;
}

TEST(RenderLayout, SixInTheMorningIsOnTheLeftAndNoonOnTop) {
    Summary summary = one_rule_summary();
    summary.add(Monday, 6 * 60, 0);
    summary.add(Monday, 12 * 60, 0);
    const Layout layout = lay_out(summary, {});
    ASSERT_EQ(layout.dials.size(), 1u);
    const Dial& dial = layout.dials[0];
    const RuleMarks* plain = marks_of(dial, 0);
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(plain->segments.size(), 2u);
    const Segment& six = plain->segments[0];
    EXPECT_NEAR(six.outer.x, dial.centre.x - dial.radius, Close);
    EXPECT_NEAR(six.outer.y, dial.centre.y, Close);
    EXPECT_GT(six.inner.x, six.outer.x);  // inward
    const Segment& noon = plain->segments[1];
    EXPECT_NEAR(noon.outer.x, dial.centre.x, Close);
    EXPECT_NEAR(noon.outer.y, dial.centre.y - dial.radius, Close);
    // Midnight at the bottom, six in the evening on the right (y grows downward).
    EXPECT_NEAR(dial_point(dial.centre, 10, 0.0).y, dial.centre.y + 10, Close);
    EXPECT_NEAR(dial_point(dial.centre, 10, 0.75).x, dial.centre.x + 10, Close);
}

TEST(RenderLayout, AMinuteOfThreeWithOneRedIsASpokeOfThreeUnitsOneOfThemRed) {
    Summary summary = one_rule_summary();
    summary.add(Monday, 6 * 60, 1);
    summary.add(Monday, 6 * 60, 0, 2);
    // Another day's busier minute sets the scale both days share.
    summary.add(Monday + 1, 9 * 60, 0, 6);
    LayoutOptions options;
    options.scale = Scale::Linear;
    const Layout layout = lay_out(summary, options);
    ASSERT_EQ(layout.dials.size(), 2u);
    EXPECT_EQ(layout.largest_minute, 6u);
    const Dial& dial = layout.dials[0];
    const double unit = dial.reach / 6;
    const RuleMarks* red = marks_of(dial, 1);
    const RuleMarks* plain = marks_of(dial, 0);
    ASSERT_TRUE(red && plain);
    EXPECT_EQ(red->colour, rule_colour(Red, Theme::Dark));
    ASSERT_EQ(red->segments.size(), 1u);
    ASSERT_EQ(plain->segments.size(), 1u);
    // The rule's part at the ring, the plain records inward of it.
    EXPECT_NEAR(distance(red->segments[0].outer, dial.centre), dial.radius, Close);
    EXPECT_NEAR(distance(red->segments[0].outer, red->segments[0].inner), unit, Close);
    EXPECT_NEAR(distance(plain->segments[0].outer, red->segments[0].inner), 0, Close);
    EXPECT_NEAR(distance(plain->segments[0].outer, plain->segments[0].inner), 2 * unit, Close);
    // The rules in order, the plain records last.
    EXPECT_EQ(dial.marks.front().rule, 1);
    EXPECT_EQ(dial.marks.back().rule, 0);
}

TEST(RenderLayout, SpokesNeverReachTheCentreWhateverTheScale) {
    for (const Scale scale : {Scale::Linear, Scale::Sqrt, Scale::Log}) {
        Summary summary = one_rule_summary();
        summary.add(Monday, 100, 0, 1400);
        summary.add(Monday, 101, 0, 1);
        LayoutOptions options;
        options.scale = scale;
        const Layout layout = lay_out(summary, options);
        const Dial& dial = layout.dials[0];
        const auto& segments = marks_of(dial, 0)->segments;
        ASSERT_EQ(segments.size(), 2u);
        EXPECT_GT(distance(segments[0].inner, dial.centre), dial.radius * 0.05);
        // The quiet minute's spoke is shorter, and sqrt and log show it longer than linear.
        const double quiet = distance(segments[1].outer, segments[1].inner);
        EXPECT_LT(quiet, distance(segments[0].outer, segments[0].inner));
        if (scale == Scale::Linear) {
            EXPECT_NEAR(quiet, dial.reach / 1400, Close);
        } else if (scale == Scale::Sqrt) {
            EXPECT_NEAR(quiet, dial.reach / std::sqrt(1400.0), Close);
        }
    }
}

TEST(RenderLayout, TheCalendarPutsMondayInTheFirstColumn) {
    struct Case {
        int64_t first;
        bool sunday_first;
        int column;  // of the first day
    };
    const Case cases[] = {
        {Monday, false, 0},
        {Monday, true, 1},
        {Monday + 2, false, 2},  // a Wednesday
        {Monday - 1, true, 0},   // a Sunday
    };
    for (const Case& c : cases) {
        Summary summary = one_rule_summary();
        summary.add(c.first, 60, 0);
        summary.add(c.first + 9, 60, 0);  // ten days: a calendar
        LayoutOptions options;
        options.week_starts_sunday = c.sunday_first;
        const Layout layout = lay_out(summary, options);
        ASSERT_EQ(layout.dials.size(), 10u);
        ASSERT_EQ(layout.weekdays.size(), 7u);
        EXPECT_EQ(layout.weekdays[0].text, c.sunday_first ? "Sun" : "Mon");
        const double width = layout.dials[0].cell.width;
        const double left = layout.weekdays[0].at.x - width / 2;
        EXPECT_NEAR(layout.dials[0].cell.left, left + c.column * width, Close)
            << day_title(c.first);
        EXPECT_EQ(layout.dials[0].title.text.substr(0, 3),
                  layout.weekdays[static_cast<size_t>(c.column)].text);
        // The days between hold no records and are drawn empty, titled all the same.
        EXPECT_EQ(layout.dials[1].records, 0u);
        EXPECT_TRUE(layout.dials[1].marks.empty());
        EXPECT_EQ(layout.dials[1].title.text, day_title(c.first + 1));
        EXPECT_EQ(layout.dials[1].subtitle.text, "no records");
    }
}

TEST(RenderLayout, WeeksWithoutRecordsTakeOneNarrowRow) {
    Summary summary = one_rule_summary();
    summary.add(Monday, 60, 0);
    summary.add(Monday + 30, 60, 0);  // a Wednesday four weeks on
    const Layout layout = lay_out(summary, {});
    ASSERT_EQ(layout.dials.size(), 10u);  // the week of the first day, and the last to its day
    EXPECT_EQ(layout.dials[7].title.text, day_title(Monday + 28));
    EXPECT_EQ(layout.dials[9].records, 1u);
    EXPECT_EQ(layout.header.back().text, "\u2014 3 weeks without records \u2014");
    const double gap =
        layout.dials[7].cell.top - layout.dials[0].cell.top - layout.dials[0].cell.height;
    EXPECT_GT(gap, 0);
    EXPECT_LT(gap, layout.dials[0].cell.height / 4);
}

TEST(RenderLayout, FewDaysAreARowAndTheTypicalDaySumsThem) {
    Summary summary = one_rule_summary();
    summary.add(Monday, 60, 0, 2);
    summary.add(Monday + 2, 60, 1, 3);
    LayoutOptions options;
    options.typical_day = true;
    const Layout layout = lay_out(summary, options);
    ASSERT_EQ(layout.dials.size(), 4u);  // three days, the middle one empty, and the sum
    EXPECT_TRUE(layout.weekdays.empty());
    EXPECT_EQ(layout.dials[0].cell.top, layout.dials[2].cell.top);
    const Dial& typical = layout.dials[3];
    EXPECT_TRUE(typical.typical);
    EXPECT_EQ(typical.title.text, "Typical day");
    EXPECT_EQ(typical.records, 5u);
    ASSERT_TRUE(typical.busiest);
    EXPECT_EQ(typical.busiest->minute, 60);
    EXPECT_EQ(typical.busiest->count, 5u);
    EXPECT_EQ(typical.busiest->label.text, "busiest 01:00: 5");
}

TEST(RenderLayout, DotsStackAsTheDrawingProgramStacksThem) {
    Summary summary = one_rule_summary();
    summary.add(Monday, 0, 1);
    summary.add(Monday, 0, 0, 2);
    summary.add(Monday, 30, 0, 100000);  // far past the centre
    LayoutOptions options;
    options.style = Style::Dots;
    const Layout layout = lay_out(summary, options);
    const Dial& dial = layout.dials[0];
    const double unit = dial.radius / 150;
    const auto& red = marks_of(dial, 1)->dots;
    ASSERT_EQ(red.size(), 1u);
    EXPECT_NEAR(distance(red[0], dial.centre), dial.radius, Close);
    const auto& plain = marks_of(dial, 0)->dots;
    // 13 units in after the tick, then 3; the busy minute stops at the centre.
    EXPECT_NEAR(distance(plain[0], dial.centre), dial.radius - 13 * unit, Close);
    EXPECT_NEAR(distance(plain[1], dial.centre), dial.radius - 16 * unit, Close);
    EXPECT_EQ(plain.size(), 2u + 50u);
    for (const SpokePoint& dot : plain) EXPECT_LE(distance(dot, dial.centre), dial.radius + Close);
}

TEST(RenderLayout, EveryHourIsNumberedWhereThereIsRoomElseEveryThird) {
    Summary summary = one_rule_summary();
    summary.add(Monday, 0, 0);
    EXPECT_EQ(lay_out(summary, {}).dials[0].hours.size(), 24u);
    for (int day = 1; day < 30; ++day) summary.add(Monday + day, 0, 0);
    LayoutOptions narrow;
    narrow.width = 800;
    const Layout calendar = lay_out(summary, narrow);
    ASSERT_EQ(calendar.dials[0].hours.size(), 8u);
    EXPECT_EQ(calendar.dials[0].hours[1].text, "3");
}

TEST(RenderLayout, TheLegendGivesEachRuleItsCountAndShare) {
    Summary summary({{"error", Red}, {"disk full", 14}});
    summary.add(Monday, 0, 1, 3);
    summary.add(Monday, 1, 0, 7);
    const Layout layout = lay_out(summary, {});
    ASSERT_EQ(layout.legend.size(), 3u);
    EXPECT_EQ(layout.legend[0].text.text, "\u201cerror\u201d  3 (30%)");
    EXPECT_EQ(layout.legend[1].text.text, "\u201cdisk full\u201d  0 (0%)");
    EXPECT_EQ(layout.legend[2].text.text, "no rule  7 (70%)");
    EXPECT_EQ(layout.legend[1].colour, rule_colour(14, Theme::Dark));
    EXPECT_EQ(layout.header[1].text.find("10 records  \u00b7  1 day"), 0u);
}

TEST(RenderLayout, APageOfManyDaysDrawsMinutesTogether) {
    Summary summary = one_rule_summary();
    summary.add(Monday, 61, 0);
    summary.add(Monday, 62, 0);
    summary.add(Monday, 75, 0);
    LayoutOptions options;
    options.minutes_per_spoke = 15;
    const Layout layout = lay_out(summary, options);
    const auto& segments = marks_of(layout.dials[0], 0)->segments;
    ASSERT_EQ(segments.size(), 2u);  // 01:00-01:14 and 01:15-01:29
    EXPECT_EQ(layout.largest_minute, 2u);
}

}  // namespace
}  // namespace dayring::render
