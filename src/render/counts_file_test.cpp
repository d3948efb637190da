// The table of counts: read as a database writes it (CSV or TSV, quoted, with or without a
// header), written back the same, and refused with the row named.
#include "render/counts_file.h"

#include <gtest/gtest.h>

#include "platform/host_time_zone.h"

namespace dayring::render {
namespace {

const int64_t Monday = days_from_civil(2026, 3, 9);

struct TextSink final : OutputSink {
    std::string text;
    bool write(const char* bytes, size_t size) override {
        text.append(bytes, size);
        return true;
    }
};

TEST(CountsFile, ReadsWhatAGroupByGivesAndWritesItBack) {
    const std::string table =
        "day,minute,rule,count\n"
        "2026-03-09,06:00,,2\n"
        "2026-03-09,06:00,error,1\n"
        "2026-03-10,23:59,\"disk, full\",4\n";
    Summary summary({{"error", 4}, {"disk, full", 14}});
    std::string error;
    ASSERT_TRUE(read_counts(table, summary, error)) << error;
    EXPECT_EQ(summary.records(), 7u);
    EXPECT_EQ(summary.rule_count(Monday, 360, 1), 1u);
    EXPECT_EQ(summary.rule_count(Monday + 1, 1439, 2), 4u);
    ASSERT_EQ(summary.days().size(), 2u);
    EXPECT_EQ(summary.days()[0]->minutes[360], 3u);
    TextSink written;
    ASSERT_TRUE(write_counts(summary, written));
    EXPECT_EQ(written.text, table);
    EXPECT_EQ(rules_named(table), (std::vector<std::string>{"error", "disk, full"}));
}

TEST(CountsFile, ReadsTabsCrLfTimesWithSecondsAndSampleColumns) {
    const std::string table =
        "2026-03-09\t06:00:00\terror\t2\tfirst line\tsecond line\r\n"
        "2026-03-09\t07:30\t\t1\r\n";
    Summary summary({{"error", 4}}, 1 << 20);
    std::string error;
    ASSERT_TRUE(read_counts(table, summary, error)) << error;
    EXPECT_EQ(summary.rule_count(Monday, 360, 1), 2u);
    EXPECT_EQ(summary.days()[0]->minutes[450], 1u);
    ASSERT_NE(summary.samples(Monday, 360), nullptr);
    EXPECT_EQ(*summary.samples(Monday, 360),
              (std::vector<std::string>{"first line", "second line"}));
}

TEST(CountsFile, ARowItCannotReadIsNamed) {
    struct Case {
        std::string row;
        std::string error;
    };
    const Case cases[] = {
        {"2026-3-9,06:00,,1", "row 2: the day 2026-3-9 is not YYYY-MM-DD"},
        {"2026-03-09,6:00,,1", "row 2: the minute 6:00 is not HH:MM"},
        {"2026-03-09,24:00,,1", "row 2: the minute 24:00 is not HH:MM"},
        {"2026-03-09,06:00,,many", "row 2: the count many is not a number of records"},
        {"2026-03-09,06:00,,-1", "row 2: the count -1 is not a number of records"},
        {"2026-03-09,06:00,warning,1", "row 2: no rule is \"warning\""},
        {"2026-03-09,06:00", "row 2: needs day,minute,rule,count"},
        // A minute's records pass what it counts, in one row or over two.
        {"2026-03-09,06:00,,4294967296",
         "row 2: the records of 2026-03-09 06:00 pass 4294967295, the most a minute counts"},
        {"2026-03-09,06:00,,4294967295\n2026-03-09,06:00,error,1",
         "row 3: the records of 2026-03-09 06:00 pass 4294967295, the most a minute counts"},
    };
    for (const Case& c : cases) {
        Summary summary({{"error", 4}});
        std::string error;
        EXPECT_FALSE(read_counts("day,minute,rule,count\n" + c.row + "\n", summary, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(Summary, SampleLinesAreCutAndBounded) {
    Summary summary({}, 260);
    const std::string long_line(300, 'x');
    summary.add_sample(Monday, 0, long_line);
    ASSERT_NE(summary.samples(Monday, 0), nullptr);
    EXPECT_EQ(summary.samples(Monday, 0)->at(0).size(), 200u);
    for (int i = 0; i < 4; ++i) summary.add_sample(Monday, 1, "line");
    // The first line took most of the store: two more fit, the rest are counted.
    EXPECT_EQ(summary.samples(Monday, 1)->size(), 2u);
    EXPECT_EQ(summary.samples_left_out(), 2u);
    // A minute keeps three at most.
    Summary roomy({}, 1 << 20);
    for (int i = 0; i < 5; ++i) roomy.add_sample(Monday, 7, "line " + std::to_string(i));
    EXPECT_EQ(*roomy.samples(Monday, 7), (std::vector<std::string>{"line 0", "line 1", "line 2"}));
    // A character is never cut in two.
    EXPECT_EQ(first_characters("a\u00e9b", 2), "a\u00e9");
    EXPECT_EQ(valid_utf8("a\xff"
                         "b\xc3"),
              "a\ufffd"
              "b\ufffd");
}

}  // namespace
}  // namespace dayring::render
