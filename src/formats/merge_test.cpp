/*
 * Passes several texts as separate files to convert_in_memory and compares the complete output, so
 * the order, the time put before each line and the CR LF endings are checked together.
 */
#include "formats/merge.h"

#include <gtest/gtest.h>

#include "formats/test_conversion.h"

namespace dayring::formats {
namespace {

using testing::convert_in_memory;

// The files' times do not overlap, so each is used up before the next gives its first line.
TEST(RecordMerge, RotatedFilesComeOutAsOneOrderedRun) {
    const auto result = convert_in_memory({
        "2026-12-23 10:00:00 two-a\n2026-12-23 10:00:01 two-b\n",
        "2026-12-23 11:00:00 one-a\n2026-12-23 11:00:01 one-b\n",
        "2026-12-23 12:00:00 now-a\n",
    });
    EXPECT_EQ(result.output,
              "12/23/26 10:00:00 2026-12-23 10:00:00 two-a\r\n"
              "12/23/26 10:00:01 2026-12-23 10:00:01 two-b\r\n"
              "12/23/26 11:00:00 2026-12-23 11:00:00 one-a\r\n"
              "12/23/26 11:00:01 2026-12-23 11:00:01 one-b\r\n"
              "12/23/26 12:00:00 2026-12-23 12:00:00 now-a\r\n");
}

TEST(RecordMerge, InterleavesByTimeAndKeepsFileOrderOnEqualTimes) {
    const auto result = convert_in_memory({
        "2026-12-23 10:00:00 a1\n2026-12-23 10:00:02 a2\n",
        "2026-12-23 10:00:00 b1\n2026-12-23 10:00:01 b2\n",
    });
    // a1 and b1 tie at 10:00:00 and the first file wins; a2 at 10:00:02 then waits while b1 and b2
    // go ahead.
    EXPECT_EQ(result.output,
              "12/23/26 10:00:00 2026-12-23 10:00:00 a1\r\n"
              "12/23/26 10:00:00 2026-12-23 10:00:00 b1\r\n"
              "12/23/26 10:00:01 2026-12-23 10:00:01 b2\r\n"
              "12/23/26 10:00:02 2026-12-23 10:00:02 a2\r\n");
}

TEST(RecordMerge, FractionsOrderTheMerge) {
    // Both share second 1798035916, so 200000000 nanoseconds against 700000000 puts the second
    // file's line first.
    const auto result = convert_in_memory({"1798035916.7 late\n", "1798035916.2 early\n"});
    EXPECT_EQ(result.output,
              "12/23/26 14:25:16 1798035916.2 early\r\n12/23/26 14:25:16 1798035916.7 late\r\n");
}

TEST(RecordMerge, RecordsRunningBackwardsStayWithTheirFile) {
    // The first file goes back to 09:00 after 10:05: it keeps its place after 10:05, so the
    // second file's 10:01 comes before both.
    const auto result = convert_in_memory({
        "2026-12-23 10:05:00 a1\n2026-12-23 09:00:00 a2\n",
        "2026-12-23 10:01:00 b1\n2026-12-23 10:10:00 b2\n",
    });
    // With a2 in hand the first file still counts as 10:05, ahead of b2 at 10:10, yet a2 is
    // printed with its own 09:00.
    EXPECT_EQ(result.output,
              "12/23/26 10:01:00 2026-12-23 10:01:00 b1\r\n"
              "12/23/26 10:05:00 2026-12-23 10:05:00 a1\r\n"
              "12/23/26 09:00:00 2026-12-23 09:00:00 a2\r\n"
              "12/23/26 10:10:00 2026-12-23 10:10:00 b2\r\n");
}

}  // namespace
}  // namespace dayring::formats
