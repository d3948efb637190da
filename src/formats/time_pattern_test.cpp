/*
 * Checks the pattern reader from outside through its public functions. Tables of patterns and
 * lines go through read_time and second_step, while single calls cover the lengths of epoch
 * numbers and the patterns valid_time_pattern accepts. The tables trace each case by its text, so
 * a failure names the pattern at fault.
 */
#include "formats/time_pattern.h"

#include <gtest/gtest.h>

#include <utility>

namespace dayring::formats {
namespace {

// One line read from its start. Where matches is false, the expected fields after it are not
// looked at.
struct PatternCase {
    const char* pattern;
    const char* line;
    bool matches;
    int hour, minute, second;
    int32_t nanos;
    int32_t offset;
};

TEST(TimePattern, ReadsFieldsFractionsAndOffsets) {
    const PatternCase cases[] = {
        {"%Y-%m-%d%i%H:%M:%S%f%q", "2026-12-23T15:25:16.123+01:00 x", true, 15, 25, 16, 123000000,
         3600},
        {"%Y-%m-%d%i%H:%M:%S%f%q", "2026-12-23 15:25:16,5 x", true, 15, 25, 16, 500000000, 0},
        {"%Y-%m-%d%i%H:%M:%S%f%q", "2026-12-23 15:25:16-0530", true, 15, 25, 16, 0, -19800},
        {"%Y-%m-%d%i%H:%M:%S%f%q", "2026-12-23 15:25:16 - x", true, 15, 25, 16, 0, 0},
        {"%Y-%m-%d%i%H:%M:%S%f%q", "2026-12-23X15:25:16", false, 0, 0, 0, 0, 0},
        {"%<%b %e %H:%M:%S%f ", "Dec  3 04:05:06.000000001 h", true, 4, 5, 6, 1, 0},
        {"%<%b %e %H:%M:%S%f ", "<13>Dec 13 04:05:06 h", true, 4, 5, 6, 0, 0},
        {"%<%b %e %H:%M:%S%f ", "Dex 13 04:05:06 h", false, 0, 0, 0, 0, 0},
        {"%<%b %e %H:%M:%S%f ", "Dec 13 24:05:06 h", false, 0, 0, 0, 0, 0},
        {"%d/%b/%Y:%H:%M:%S %z]", "23/Dec/2026:15:25:16 -0800]", true, 15, 25, 16, 0, -28800},
        {"%B %d %T", "December 23 01:02:03", true, 1, 2, 3, 0, 0},
    };
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.line);
        // Fresh for each case, so that a line without a fraction or an offset shows the default 0
        // and not the value of the case before.
        ParsedTime time;
        const size_t end = read_time(c.pattern, c.line, 0, time);
        ASSERT_EQ(end != std::string_view::npos, c.matches);
        // A failed read may have filled some fields already, so they are not compared.
        if (!c.matches) continue;
        EXPECT_EQ(time.hour, c.hour);
        EXPECT_EQ(time.minute, c.minute);
        EXPECT_EQ(time.second, c.second);
        EXPECT_EQ(time.nanos, c.nanos);
        EXPECT_EQ(time.offset, c.offset);
    }
}

TEST(TimePattern, EpochsTakeTheirOwnNumberOfDigits) {
    ParsedTime time;
    EXPECT_NE(read_time("%E%f", "1798035916.25 x", 0, time), std::string_view::npos);
    EXPECT_EQ(time.epoch_seconds, 1798035916);
    EXPECT_EQ(time.nanos, 250000000);
    // Thirteen digits are over the eleven %E allows; the same number passes as milliseconds in the
    // next call.
    EXPECT_EQ(read_time("%E", "1798035916123 x", 0, time), std::string_view::npos);
    EXPECT_NE(read_time("%Q", "1798035916123 x", 0, time), std::string_view::npos);
    EXPECT_EQ(time.epoch_seconds, 1798035916);
    EXPECT_EQ(time.nanos, 123000000);
    EXPECT_NE(read_time("%J", "1798035916123456", 0, time), std::string_view::npos);
    // The last six digits, 123456, are microseconds and become nanoseconds times 1000.
    EXPECT_EQ(time.nanos, 123456000);
}

TEST(TimePattern, SecondStepOnlyWhereWhatFollowsReadsNoField) {
    // The number is the count of steps up to and including the second: the first pattern has six
    // fields, four separators and the %i between date and time, so 11.
    const std::pair<const char*, size_t> cases[] = {
        {"%Y-%m-%d%i%H:%M:%S%f%q", 11},
        {"%<%b %e %H:%M:%S%f ", 10},
        {"%d/%b/%Y:%H:%M:%S %z]", 11},
        {"%H:%M:%S %Y", 0},
        {"%H:%M %S", 0},
        {"%H:%S:%M", 0},
        {"%E%f", 0},
    };
    for (const auto& [pattern, step] : cases) {
        SCOPED_TRACE(pattern);
        EXPECT_EQ(second_step(compile_time_pattern(pattern)), step);
    }
}

TEST(TimePattern, TimeFormatMustReadAnHour) {
    std::string why;
    EXPECT_TRUE(valid_time_pattern("%d.%m.%Y %H:%M", why));
    // An instant stands in for the hour.
    EXPECT_TRUE(valid_time_pattern("%s", why));
    EXPECT_FALSE(valid_time_pattern("%Y-%m-%d", why));
    EXPECT_FALSE(valid_time_pattern("%H %k", why));
    EXPECT_FALSE(valid_time_pattern("%H %", why));
}

}  // namespace
}  // namespace dayring::formats
