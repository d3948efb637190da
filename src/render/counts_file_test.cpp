// The table of counts: read as a database writes it (CSV or TSV, quoted, with or without a
// header), written back the same, and refused with the row named.
#include "render/counts_file.h"

#include <gtest/gtest.h>

#include "platform/host_time_zone.h"

namespace dayring::render {
namespace {

// Tables are fed to the reader whole or in pieces, and the tests then look at the summary's
// counts, sample lines and totals, or at the table written from it, or at the error. A day is a
// day number, so Monday + 1 is 2026-03-10, and a minute is the minute of its day, so 06:00 is 360
// and 23:59 is 1439. A rule's number is its place in the list given to the summary, from 1; 0
// stands for the records no rule matched. Summaries add up what they read, so two readings that
// are compared need a summary each.
const int64_t Monday = days_from_civil(2026, 3, 9);

// Gathers what write_counts hands over. It appends because a long table arrives in several pieces,
// and it never refuses one.
struct TextSink final : OutputSink {
    std::string text;
    bool write(const char* bytes, size_t size) override {
        text.append(bytes, size);
        return true;
    }
};

TEST(CountsFile, ReadsWhatAGroupByGivesAndWritesItBack) {
    // The rows stand in the writer's own order, day, minute, then rule with the plain records
    // first, and only the field holding a comma is quoted. Any other order or quoting would read
    // as well but not come back byte for byte.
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
    // A minute's total takes in the plain records: 2 plain and 1 error make 3. The writer gets the
    // plain row back by subtraction, 3 - 1 = 2.
    EXPECT_EQ(summary.days()[0]->minutes[360], 3u);
    TextSink written;
    ASSERT_TRUE(write_counts(summary, written));
    EXPECT_EQ(written.text, table);
}

TEST(CountsFile, ReadsTabsCrLfTimesWithSecondsAndSampleColumns) {
    // The first row is read byte by byte, as no separator is known when it starts; the second has
    // four plain fields and is taken whole once its CR is dropped. 06:00:00 is accepted for its
    // eight characters, and its seconds are not kept.
    const std::string table =
        "2026-03-09\t06:00:00\terror\t2\tfirst line\tsecond line\r\n"
        "2026-03-09\t07:30\t\t1\r\n";
    // The second argument bounds the store of sample lines; this much is ample for the two here.
    Summary summary({{"error", 4}}, 1 << 20);
    std::string error;
    ASSERT_TRUE(read_counts(table, summary, error)) << error;
    EXPECT_EQ(summary.rule_count(Monday, 360, 1), 2u);
    // 07:30 is minute 7 * 60 + 30 = 450.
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
    // The counts fail at different steps. -1 is a number but below zero; +1 stops at its sign,
    // which is no digit; 9223372036854775808 is one more than an int64_t holds;
    // 18446744073709551617 is 2^64 + 1, which would wrap round to 1 if the range were not checked
    // before each digit is added. Text after a closing quote joins the field, so "error" and a
    // space name a rule with the space in it. A blank row is passed over but still counted, which
    // puts the lone comma in row 5.
    const Case cases[] = {
        {"2026-3-9,06:00,,1", "row 2: the day 2026-3-9 is not YYYY-MM-DD"},
        {"2026-03-09,6:00,,1", "row 2: the minute 6:00 is not HH:MM"},
        {"2026-03-09,24:00,,1", "row 2: the minute 24:00 is not HH:MM"},
        {"2026-03-09,06:00,,many", "row 2: the count many is not a number of records"},
        {"2026-03-09,06:00,,-1", "row 2: the count -1 is not a number of records"},
        {"2026-03-09,06:00,,+1", "row 2: the count +1 is not a number of records"},
        {"2026-03-09,06:00,,9223372036854775808",
         "row 2: the count 9223372036854775808 is not a number of records"},
        {"2026-03-09,06:00,,18446744073709551617",
         "row 2: the count 18446744073709551617 is not a number of records"},
        {"2026-03-09,06:00,,", "row 2: the count  is not a number of records"},
        {"2026-03-09,06:00,\"error\" ,1", "row 2: no rule is \"error \""},
        {"2026-03-09,06:00,,1\n2026-03-0x,06:00,,1", "row 3: the day 2026-03-0x is not YYYY-MM-DD"},
        {"2026-03-09,06:00,warning,1", "row 2: no rule is \"warning\""},
        {"2026-03-09,06:00", "row 2: needs day,minute,rule,count"},
        {"2026-03-09,06:00,,1\n2026-03-09,06:00,,2,sample\n\n,",
         "row 5: needs day,minute,rule,count"},
        {"2026-03-09,06:00," + std::string(40000, 'x') + ",1",
         "row 2: the rule passes 32767 bytes, the longest a rule's text is"},
        // A minute's records pass what it counts, in one row or over two.
        {"2026-03-09,06:00,,4294967296",
         "row 2: the records of 2026-03-09 06:00 pass 4294967295, the most a minute counts"},
        {"2026-03-09,06:00,,4294967295\n2026-03-09,06:00,error,1",
         "row 3: the records of 2026-03-09 06:00 pass 4294967295, the most a minute counts"},
    };
    for (const Case& c : cases) {
        // The header is row 1, so a case's first row is row 2.
        const std::string table = "day,minute,rule,count\n" + c.row + "\n";
        Summary summary({{"error", 4}});
        std::string error;
        EXPECT_FALSE(read_counts(table, summary, error));
        // The whole text is compared, since the row number and the field quoted in it are what
        // lead a user to the bad row.
        EXPECT_EQ(error, c.error);
        // A byte at a time no row lies whole in a piece: the same row is named.
        Summary bytes({{"error", 4}});
        CountsReader reader(bytes, false);
        error.clear();
        // The loop ends at the first refusal, with the error left by that call. The one-byte
        // string is gone after the call, which is fine because the reader copies the bytes it
        // still needs.
        for (size_t at = 0; at < table.size() && reader.read(table.substr(at, 1), error); ++at) {
        }
        // Reached with no error only if the expected refusal did not come; the comparison below
        // then fails on an empty error.
        if (error.empty()) reader.finish(error);
        EXPECT_EQ(error, c.error) << "byte by byte";
    }
}

// Reads the table in pieces of size bytes (0: whole) into a summary, and writes it back.
std::string read_in_pieces(std::string_view table, size_t size, Summary& summary,
                           bool rules_from_table = false) {
    CountsReader reader(summary, rules_from_table);
    std::string error;
    // A size of 0 steps by the table's length, so there is one call with all of it. The last piece
    // may be shorter, as substr stops at the end.
    for (size_t at = 0; at < table.size(); at += size ? size : table.size())
        EXPECT_TRUE(reader.read(table.substr(at, size ? size : table.size()), error)) << error;
    // A last row without a line end is counted only here, so the table must not be written before
    // it.
    EXPECT_TRUE(reader.finish(error)) << error;
    TextSink written;
    EXPECT_TRUE(write_counts(summary, written));
    return written.text;
}

TEST(CountsFile, PiecesCutAnywhereReadAsTheWholeTable) {
    // Quotes doubled and around line ends, CR LF, a final row without its line end, samples.
    const std::string table =
        "day,minute,rule,count\r\n"
        "2026-03-09,06:00,\"say \"\"hi\"\", twice\",2,\"a line\r\nin two\",second\r\n"
        "2026-03-09,06:00,,1,\"\"\r\n"
        "\r\n"
        "2026-03-10,23:59,\"\",3,last";
    // The rule of empty text is there so that the quoted empty field on 2026-03-10 has a rule to
    // name; without it those 3 records would be plain ones.
    const std::vector<RuleInfo> rules = {{"say \"hi\", twice", 4}, {"", 2}};
    Summary whole(rules, 1 << 20);
    const std::string expected = read_in_pieces(table, 0, whole);
    // The plain row moves ahead of the rule's although the table had it second, and the sample
    // columns are gone, since the writer puts out counts alone.
    EXPECT_EQ(expected,
              "day,minute,rule,count\n"
              "2026-03-09,06:00,,1\n"
              "2026-03-09,06:00,\"say \"\"hi\"\", twice\",2\n"
              "2026-03-10,23:59,\"\",3\n");
    // The CR LF inside the quotes stays part of the line, while the one outside ends the row. The
    // empty quoted sample of the second row adds nothing.
    EXPECT_EQ(*whole.samples(Monday, 360),
              (std::vector<std::string>{"a line\r\nin two", "second"}));
    EXPECT_EQ(*whole.samples(Monday + 1, 1439), (std::vector<std::string>{"last"}));
    // A piece size of n puts its first cut after byte n, so between them the sizes cut the table
    // at each place inside it: within a doubled quote, between CR and LF, in the middle of a date.
    for (size_t size = 1; size < table.size(); ++size) {
        Summary pieces(rules, 1 << 20);
        EXPECT_EQ(read_in_pieces(table, size, pieces), expected) << size;
        EXPECT_EQ(*pieces.samples(Monday, 360), *whole.samples(Monday, 360)) << size;
    }
}

TEST(CountsFile, RowsReadWholeInAPieceAsByteByByte) {
    // Rows of every shape a field takes, each read where it lies in a piece and one byte at a
    // time: the same counts, rules and sample lines.
    const std::string comma_table =
        "day,minute,rule,count\n"
        "2026-03-09,06:00,,2\n"
        "2026-03-09,06:00,\"disk, full\",4\n"
        "\"2026-03-09\",\"06:01\",\"error\",\"3\"\n"
        "2026-03-09,06:02,\"\",1\n"
        "2026-03-09,06:03,say \"hi\",1\n"
        "2026-03-09,06:04,\"say \"\"hi\"\"\",2\n"
        "2026-03-09,06:05,\"err\"or,1\n"
        "2026-03-09,06:06,error,1,a sample,\"another, quoted\"\n"
        "2026-03-09,06:07:30,error,-0\n"
        "2026-03-10,06:07,error,7\n"
        "2026-03-09,06:08,error,00001\n"
        "\n"
        "2026-03-09,06:09,error,1\r\n"
        "2026-03-09,06:09,\"disk, full\",\"2\"\r\n"
        "2026-03-09,06:09,a\rb,1\r\n"
        "2026-03-09,06:10,,1,\n"
        "2026-03-10,06:11,error,\"5\"\n";
    // The first separator outside quotes is a tab, so the comma in the unquoted disk, full is
    // plain text here.
    const std::string tab_table =
        "2026-03-09\t06:00\t\"disk, full\"\t2\n"
        "2026-03-09\t06:01\tdisk, full\t1\n"
        "2026-03-09\t06:02\t\t1\tsample\n";
    const std::vector<RuleInfo> rules = {
        {"error", 4}, {"disk, full", 14}, {"", 2}, {"say \"hi\"", 1}, {"a\rb", 3}};
    for (const std::string& table : {comma_table, tab_table}) {
        Summary whole(rules, 1 << 20), bytes(rules, 1 << 20);
        const std::string expected = read_in_pieces(table, 0, whole);
        EXPECT_EQ(read_in_pieces(table, 1, bytes), expected);
        EXPECT_EQ(whole.records(), bytes.records());
        // 362 has a sample line only in the tab table and 366 only in the comma table; 360 has
        // none in either, and the null it may give is compared as an empty list.
        for (const int minute : {360, 362, 366})
            EXPECT_EQ(whole.samples(Monday, minute) ? *whole.samples(Monday, minute)
                                                    : std::vector<std::string>{},
                      bytes.samples(Monday, minute) ? *bytes.samples(Monday, minute)
                                                    : std::vector<std::string>{})
                << minute;
    }
    Summary summary(rules, 1 << 20);
    // 06:07 on the first day is missing because -0 reads as a count of 0, which adds nothing. The
    // row for 2026-03-10 that stood among the first day's comes out after them, so the day
    // remembered from the row before was replaced both ways. "err"or has become error, 00001 is 1,
    // and the rule with a CR in it is quoted though its row was not.
    EXPECT_EQ(read_in_pieces(comma_table, 0, summary),
              "day,minute,rule,count\n"
              "2026-03-09,06:00,,2\n"
              "2026-03-09,06:00,\"disk, full\",4\n"
              "2026-03-09,06:01,error,3\n"
              "2026-03-09,06:02,\"\",1\n"
              "2026-03-09,06:03,\"say \"\"hi\"\"\",1\n"
              "2026-03-09,06:04,\"say \"\"hi\"\"\",2\n"
              "2026-03-09,06:05,error,1\n"
              "2026-03-09,06:06,error,1\n"
              "2026-03-09,06:08,error,1\n"
              "2026-03-09,06:09,error,1\n"
              "2026-03-09,06:09,\"disk, full\",2\n"
              "2026-03-09,06:09,\"a\rb\",1\n"
              "2026-03-09,06:10,,1\n"
              "2026-03-10,06:07,error,7\n"
              "2026-03-10,06:11,error,5\n");
    EXPECT_EQ(*summary.samples(Monday, 366),
              (std::vector<std::string>{"a sample", "another, quoted"}));
}

TEST(CountsFile, AQuotedEmptyRuleIsTheRuleOfEmptyTextWhereThereIsOne) {
    struct Case {
        const char* what;
        std::string table;
        std::vector<RuleInfo> rules;
        uint64_t plain, empty_rule;  // records of the plain records and of the empty rule
    };
    // The last case adds up to 3 because the quoted empty field falls back to rule 0 when no rule
    // has empty text: 2 + 1 plain records.
    const Case cases[] = {
        {"as written: empty for no rule, quoted for the empty rule",
         "2026-03-09,06:00,,1\n2026-03-09,06:00,\"\",2\n",
         {{"error", 4}, {"", 2}},
         1,
         2},
        {"the empty rule first", "2026-03-09,06:00,\"\",2\n", {{"", 2}, {"error", 4}}, 0, 2},
        {"tab-separated, the empty rule written as two quotes",
         "2026-03-09\t06:00\t\t1\n2026-03-09\t06:00\t\"\"\t2\n",
         {{"error", 4}, {"", 2}},
         1,
         2},
        {"without an empty rule, quoted empty is no rule, as tables written before have it",
         "2026-03-09,06:00,\"\",2\n2026-03-09,06:00,,1\n",
         {{"error", 4}},
         3,
         0},
    };
    for (const Case& c : cases) {
        Summary summary(c.rules);
        std::string error;
        ASSERT_TRUE(read_counts(c.table, summary, error)) << c.what << ": " << error;
        EXPECT_EQ(summary.rule_totals()[0], c.plain) << c.what;
        uint64_t empty = 0;
        // The totals start with the plain records, so the rule at r in the list is at r + 1 there.
        // With no rule of empty text the sum stays 0.
        for (size_t r = 0; r < c.rules.size(); ++r)
            if (c.rules[r].text.empty()) empty = summary.rule_totals()[r + 1];
        EXPECT_EQ(empty, c.empty_rule) << c.what;
        // And the table written reads back the same.
        TextSink written;
        ASSERT_TRUE(write_counts(summary, written));
        Summary again(c.rules);
        ASSERT_TRUE(read_counts(written.text, again, error)) << c.what << ": " << error;
        EXPECT_EQ(again.rule_totals(), summary.rule_totals()) << c.what << "\n" << written.text;
    }
}

TEST(CountsFile, TheFirstSeparatorTellsTheKindAndAQuoteInsideAFieldIsItsOwn) {
    // A database's tab-separated export quotes nothing: a rule's quote is part of its text. A
    // tab in a comma-separated row's sample line, or a comma in a tab-separated one's, is text.
    const std::pair<std::string, std::string> cases[] = {
        {"2026-03-09\t06:00\tHTTP/1.1\" 502\t38\tGET /a, \"b\"\n", "GET /a, \"b\""},
        {"2026-03-09,06:00,\"HTTP/1.1\"\" 502\",38,GET /a\t\"b\"\n", "GET /a\t\"b\""},
    };
    for (const auto& [table, sample] : cases) {
        Summary summary({{"HTTP/1.1\" 502", 12}}, 1 << 20);
        std::string error;
        ASSERT_TRUE(read_counts(table, summary, error)) << error;
        EXPECT_EQ(summary.rule_count(Monday, 360, 1), 38u);
        EXPECT_EQ(*summary.samples(Monday, 360), (std::vector<std::string>{sample}));
    }
}

TEST(CountsFile, RulesNamedByTheTableAloneComeInTheOrderTheyAppear) {
    // The row with a count of 0 still makes warning a rule, the first one, though it adds no
    // records.
    const std::string table =
        "day,minute,rule,count\n"
        "2026-03-09,06:00,warning,0\n"
        "2026-03-09,06:00,,3\n"
        "2026-03-09,06:00,error,1\n"
        "2026-03-09,06:01,\"\",2\n"
        "2026-03-09,06:01,warning,2\n";
    Summary summary({});
    read_in_pieces(table, 7, summary, true);
    ASSERT_EQ(summary.rules().size(), 2u);
    EXPECT_EQ(summary.rules()[0].text, "warning");
    // Colours are handed out in the order rules are first named: 12 to warning, then 10 to error.
    EXPECT_EQ(summary.rules()[0].colour, 12);
    EXPECT_EQ(summary.rules()[1].text, "error");
    EXPECT_EQ(summary.rules()[1].colour, 10);
    // The quoted empty field names no rule of its own: without rules given it is no rule.
    EXPECT_EQ(summary.rule_totals(), (std::vector<uint64_t>{5, 2, 1}));
}

TEST(CountsFile, ARowOfManyLongSampleLinesKeepsWhatThePageShows) {
    // The row has no line end, so its last sample line is taken only when the reader finishes.
    std::string table = "2026-03-09,06:00,,5";
    for (int i = 0; i < 5; ++i) table += "," + std::string(100000, static_cast<char>('a' + i));
    Summary summary({}, 1 << 20);
    std::string error;
    ASSERT_TRUE(read_counts(table, summary, error)) << error;
    const auto* kept = summary.samples(Monday, 360);
    ASSERT_NE(kept, nullptr);
    // A sample longer than the longest field is cut by the reader without an error, unlike a
    // rule's text, and the summary then cuts it further. Of the five lines the first three stay.
    EXPECT_EQ(*kept, (std::vector<std::string>{std::string(SampleCharacters, 'a'),
                                               std::string(SampleCharacters, 'b'),
                                               std::string(SampleCharacters, 'c')}));
    EXPECT_EQ(summary.samples_left_out(), 2u);
}

TEST(Summary, SampleLinesAreCutAndBounded) {
    // A store of 260 is small enough to fill up before a minute has its three lines.
    Summary summary({}, 260);
    const std::string long_line(300, 'x');
    summary.add_sample(Monday, 0, long_line);
    ASSERT_NE(summary.samples(Monday, 0), nullptr);
    EXPECT_EQ(summary.samples(Monday, 0)->at(0).size(), 200u);
    // By length alone three of these would fit, 200 + 3 * 4 = 212, so keeping only two shows that
    // a line takes more of the store than its characters.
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
    // The byte ff never occurs in UTF-8, and c3 begins a character that the end of the text cuts
    // off; each becomes one U+FFFD. The literal is split because b is a hex digit and would
    // otherwise be read as part of the escape.
    EXPECT_EQ(valid_utf8("a\xff"
                         "b\xc3"),
              "a\ufffd"
              "b\ufffd");
}

}  // namespace
}  // namespace dayring::render
