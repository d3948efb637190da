/*
 * Feeds small made-up logs to the record reader and compares what comes out with text written by
 * hand or built beside the input. Most cases go through convert_in_memory, which gives the whole
 * output and the reader's counts for each input; the cases about steps, fractions, failure and
 * following drive a RecordReader over a MemorySource directly. Expected output has one shape: a
 * 17-character time, a blank, the record's own text and CR LF. Many cases repeat one input with
 * several read sizes, from a few bytes to more than the whole input, since the result must not
 * depend on where a read ends.
 */
#include "formats/record_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/test_conversion.h"

namespace dayring::formats {
namespace {

using testing::ConversionSetup;
using testing::convert_in_memory;

// What the column layout case expects: the line's own time stands once, not a second time ahead of
// the text as with other layouts.
const std::string Two = "12/23/26 14:25:16 a\r\n12/23/26 14:25:17 b\r\n";

// The last input puts LF, CR LF and CR back to back. The empty lines between them must give
// neither a record nor a joined blank.
TEST(RecordReader, LfCrLfAndCrAllEndALineAtAnyPieceBoundary) {
    const char* inputs[] = {
        "2026-12-23 14:25:16 a\n2026-12-23 14:25:17 b\n",
        "2026-12-23 14:25:16 a\r\n2026-12-23 14:25:17 b\r\n",
        "2026-12-23 14:25:16 a\r2026-12-23 14:25:17 b\r",
        "2026-12-23 14:25:16 a\r\n2026-12-23 14:25:17 b",
        "2026-12-23 14:25:16 a\n\n\r\n\r2026-12-23 14:25:17 b\n",
    };
    for (const char* input : inputs) {
        // Each first line is 21 characters, so a piece of 22 ends between the CR and the LF of the
        // second input. An LF that opens the next read must not count as another line end.
        for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{22}, size_t{1 << 20}}) {
            SCOPED_TRACE(::testing::Message() << piece << " " << input);
            ConversionSetup setup;
            setup.piece = piece;
            EXPECT_EQ(convert_in_memory({input}, setup).output,
                      "12/23/26 14:25:16 2026-12-23 14:25:16 a\r\n"
                      "12/23/26 14:25:17 2026-12-23 14:25:17 b\r\n");
        }
    }
}

TEST(RecordReader, RecordsOfEveryLengthComeWholeWhereverTheReadsEnd) {
    // Short and long lines, some with a line joined to them, so that a record's text crosses
    // the reads and the prefix of one record is written over the bytes of the one before.
    std::string input;
    std::string expected;
    // At i = 60 the second falls from 59 back to 00. No window is set here, so the output must
    // keep the input's order.
    for (int i = 0; i < 120; ++i) {
        char time[24];
        std::snprintf(time, sizeof time, "2026-12-23 14:25:%02d ", i % 60);
        // 7 and 90 share no factor, so the first 90 rounds already give every length from 0 to 89.
        // Length 0 leaves a line that ends in the blank after its time, and that blank must be
        // kept.
        const std::string line = time + std::string(static_cast<size_t>(i * 7 % 90), 'a' + i % 26);
        input += line + (i % 2 ? "\r\n" : "\n");
        // Offset 17 is where the seconds start in "2026-12-23 14:25:07 ", so the three characters
        // taken are "07 ", which already hold the blank before the text.
        expected += "12/23/26 14:25:" + std::string(time + 17, 3) + line;
        if (i % 3 == 0) {
            input += "  joined " + std::to_string(i) + "\n";
            // Three blanks: one stands for the line end that was joined over, two are the line's
            // own indent.
            expected += "   joined " + std::to_string(i);
        }
        // Written only after the possible joined line, because that line belongs to the same
        // output line.
        expected += "\r\n";
    }
    for (size_t piece : {size_t{1}, size_t{7}, size_t{64}, size_t{1000}, size_t{1 << 20}}) {
        SCOPED_TRACE(piece);
        ConversionSetup setup;
        setup.piece = piece;
        EXPECT_EQ(convert_in_memory({input}, setup).output, expected);
    }
}

// A date that can't exist is treated as a line without a time and counted in impossible. With no
// record before it, as with Apr 31 in the second case, its text goes in front of the first record
// that has a time. Second 60 is no such error: it gives a record of its own, shown as second 59,
// and the count stays 0.
TEST(RecordReader, ImpossibleDatesJoinTheRecordBeforeAndLeapSecondsEndTheirMinute) {
    struct Case {
        const char* input;
        const char* output;
        uint64_t impossible;
    };
    const Case cases[] = {
        {"2026-02-27 10:00:00 a\n2026-02-30 10:00:00 b\n2026-02-30 10:00:01 c\n"
         "2026-03-01 00:00:00 d\n",
         "02/27/26 10:00:00 2026-02-27 10:00:00 a 2026-02-30 10:00:00 b 2026-02-30 10:00:01 c\r\n"
         "03/01/26 00:00:00 2026-03-01 00:00:00 d\r\n",
         2},
        {"2026-04-31T08:00:00Z first\n2026-04-30T08:00:00Z a\n",
         "04/30/26 08:00:00 2026-04-31T08:00:00Z first 2026-04-30T08:00:00Z a\r\n", 1},
        {"2026-12-31 23:59:59 a\n2026-12-31 23:59:60 leap\n2026-12-31 23:59:60 again\n"
         "2027-01-01 00:00:00 b\n",
         "12/31/26 23:59:59 2026-12-31 23:59:59 a\r\n12/31/26 23:59:59 2026-12-31 23:59:60 leap\r\n"
         "12/31/26 23:59:59 2026-12-31 23:59:60 again\r\n"
         "01/01/27 00:00:00 2027-01-01 00:00:00 b\r\n",
         0},
        // Year-less: the file's year, 2026, has no Feb 29; 2024 has.
        {"Feb 28 10:00:00 h a\nFeb 29 10:00:00 h b\nFeb 29 10:00:01 h c\n",
         "02/28/26 10:00:00 Feb 28 10:00:00 h a Feb 29 10:00:00 h b Feb 29 10:00:01 h c\r\n", 2},
        {"Jun 31 10:00:00 h a\nJun 30 10:00:00 h b\n",
         "06/30/26 10:00:00 Jun 31 10:00:00 h a Jun 30 10:00:00 h b\r\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // A piece of 5 cuts inside the dates, so the verdict on a date can't depend on having the
        // whole line in one read.
        for (size_t piece : {size_t{5}, size_t{1 << 20}}) {
            ConversionSetup setup;
            setup.piece = piece;
            const auto result = convert_in_memory({c.input}, setup);
            EXPECT_EQ(result.output, c.output);
            EXPECT_EQ(result.stats[0].impossible, c.impossible);
        }
    }
    ConversionSetup leap_year;
    // The year comes from this time, so the Feb 29 that joined the record before in the 2026 case
    // is a real day here and gives a record.
    leap_year.modification_time = 1709251200;  // 2024-03-01
    EXPECT_EQ(convert_in_memory({"Feb 29 10:00:00 h b\n"}, leap_year).output,
              "02/29/24 10:00:00 Feb 29 10:00:00 h b\r\n");
}

TEST(RecordReader, LateRecordsTakeTheirPlaceWithinTheWindow) {
    // An access log writes a request's start when it ends: around midnight, lines a second or
    // two late flip the day back and forth.
    const std::string input =
        "192.0.2.1 - - [23/Dec/2026:23:59:58 +0000] \"GET /a\" 200 1\n"
        "192.0.2.2 - - [24/Dec/2026:00:00:00 +0000] \"GET /b\" 200 1\n"
        "192.0.2.3 - - [23/Dec/2026:23:59:59 +0000] \"GET /c\" 200 1\n"
        "  a line without a time, joined\n"
        "192.0.2.4 - - [24/Dec/2026:00:00:01 +0000] \"GET /d\" 200 1\n"
        "192.0.2.5 - - [23/Dec/2026:23:59:57 +0000] \"GET /e\" 200 1\n"
        "192.0.2.6 - - [24/Dec/2026:00:02:30 +0000] \"GET /f\" 200 1\n"
        // More than the window late: it stays where it stands.
        "192.0.2.7 - - [24/Dec/2026:00:00:02 +0000] \"GET /g\" 200 1\n"
        "192.0.2.8 - - [24/Dec/2026:00:02:30 +0000] \"GET /h\" 200 1\n";
    // The letters are the request paths in output order. With a window of 60 s, c (1 s behind b)
    // and e (4 s behind d) move back to their places, while g is 148 s behind f and stays between
    // f and h.
    const std::string order = "eacbdfgh";
    for (size_t piece : {size_t{7}, size_t{64}, size_t{1 << 20}}) {
        SCOPED_TRACE(piece);
        ConversionSetup setup;
        setup.piece = piece;
        setup.reorder = 60;
        const auto result = convert_in_memory({input}, setup);
        std::string letters;
        // "GET /" is five characters, so the letter that names the request is at + 5.
        for (size_t at = result.output.find("GET /"); at != std::string::npos;
             at = result.output.find("GET /", at + 1))
            letters += result.output[at + 5];
        EXPECT_EQ(letters, order);
        // A joined line travels with its record: c moves ahead of b and takes the indented line
        // along.
        EXPECT_NE(result.output.find("12/23/26 23:59:59 192.0.2.3 - - [23/Dec/2026:23:59:59 +0000] "
                                     "\"GET /c\" 200 1   a line without a time, joined\r\n"),
                  std::string::npos);
        EXPECT_EQ(result.output.find("12/23/26 23:59:57 "), 0u);
        // Only c and e count as moved; g was late too but kept its place.
        EXPECT_EQ(result.stats[0].moved, 2u);
        // Nine lines, but the one without a time is part of c's record.
        EXPECT_EQ(result.stats[0].records, 8u);
    }
    // Without a window the file's order stays.
    EXPECT_EQ(convert_in_memory({input}).output.find("12/23/26 23:59:58 "), 0u);
}

TEST(RecordReader, WindowKeepsEveryTextWhateverTheReadsAndMoves) {
    // Many records of a few seconds, every third one late, lines of every length, some joined:
    // whatever the reads, every text comes out whole, in time order, each once.
    std::string input;
    std::vector<std::string> expected;
    for (int i = 0; i < 400; ++i) {
        // Every third record is a second behind the two before it: i = 3, 4, 5 give seconds 1, 1,
        // 0. At i = 2, 182 and 362 the result would be -1, which the clamp below turns into 0, so
        // those three are not late.
        const int second = i / 3 % 60 - (i % 3 == 2 ? 1 : 0);
        char time[32];
        // i / 180 raises the minute just when i / 3 % 60 wraps to 0, so time runs on across the
        // minutes instead of falling back by 59 s, which would nearly fill the window.
        std::snprintf(time, sizeof time, "2026-12-23 14:%02d:%02d ", 20 + (i / 180),
                      second < 0 ? 0 : second);
        std::string line = time + std::string(static_cast<size_t>(i * 13 % 200), 'a' + i % 26);
        // The number makes every text unique, so a lost record can't be hidden by another one
        // given twice.
        line += " #" + std::to_string(i);
        input += line + "\n";
        if (i % 7 == 0) {
            input += "  more of " + std::to_string(i) + "\n";
            line += "   more of " + std::to_string(i);
        }
        expected.push_back(line);
    }
    for (size_t piece : {size_t{1}, size_t{100}, size_t{4096}, size_t{1 << 20}}) {
        SCOPED_TRACE(piece);
        ConversionSetup setup;
        setup.piece = piece;
        setup.reorder = 60;
        const auto result = convert_in_memory({input}, setup);
        std::vector<std::string> lines;
        std::string previous;
        for (size_t at = 0; at < result.output.size();) {
            const size_t end = result.output.find("\r\n", at);
            const std::string line = result.output.substr(at, end - at);
            // All records are of one day, so comparing the 17 characters of the time as text
            // compares the times. The empty string before the first line is less than or equal to
            // anything.
            EXPECT_LE(previous.substr(0, 17), line.substr(0, 17));
            previous = line;
            // Drops the time and the blank after it, which leaves the record's text as it was put
            // into expected.
            lines.push_back(line.substr(18));
            at = end + 2;
        }
        std::vector<std::string> sorted_expected = expected;
        // Order was checked line by line above. Sorting both sides leaves the other question:
        // whether the same texts are there, each the same number of times.
        std::sort(sorted_expected.begin(), sorted_expected.end());
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, sorted_expected);
    }
}

// The window is bounded by a number of records as well as by time. When it is full, records must
// leave before their 60 s are over, and a late one may then find its place already written.
TEST(RecordReader, AFullWindowGivesItsOldestEarlyAndLosesNothing) {
    // More records of one second than the window holds, then one late record.
    std::string input;
    for (int i = 0; i < 70000; ++i) input += "2026-12-23 14:25:17 x\n";
    input += "2026-12-23 14:25:16 late\n";
    ConversionSetup setup;
    setup.reorder = 60;
    const auto result = convert_in_memory({input}, setup);
    EXPECT_EQ(result.stats[0].records, 70001u);
    // Each record ends in one LF, so this counts the output lines apart from the reader's own
    // count.
    EXPECT_EQ(static_cast<size_t>(std::count(result.output.begin(), result.output.end(), '\n')),
              70001u);
    // Only the presence of the late record is asked for, not its position, which depends on how
    // many records the window holds.
    EXPECT_NE(result.output.find("12/23/26 14:25:16 2026-12-23 14:25:16 late\r\n"),
              std::string::npos);
}

TEST(RecordReader, NulIsDroppedAndEndOfFileByteBecomesABlank) {
    // The length 26 is needed because a string made from the bare literal would end at the NUL: 20
    // characters of time and blank, then a, NUL, b, 0x1a, c and LF. The literal is split before c
    // because c is a hex digit and would be read as part of the \x escape.
    const auto result =
        convert_in_memory({std::string("2026-12-23 14:25:16 a\0b\x1a"
                                       "c\n",
                                       26)});
    EXPECT_EQ(result.output, "12/23/26 14:25:16 2026-12-23 14:25:16 ab c\r\n");
}

TEST(RecordReader, LongTextIsCutAndCounted) {
    const std::string head = "2026-12-23 14:25:16 ";
    // 40020 characters with the time, so with pieces of 4096 the line spans ten reads.
    const std::string line = head + std::string(40000, 'x');
    for (size_t piece : {size_t{4096}, size_t{1 << 20}}) {
        ConversionSetup setup;
        setup.piece = piece;
        const auto result = convert_in_memory({line + "\n" + head + "short\n"}, setup);
        // The limit counts from the start of the line, its own time included. The rest of the long
        // line is dropped up to its line end, so the next record still comes whole.
        EXPECT_EQ(result.output, "12/23/26 14:25:16 " + line.substr(0, RecordText) + "\r\n" +
                                     "12/23/26 14:25:16 " + head + "short\r\n");
        EXPECT_EQ(result.stats[0].cut, 1u);
    }
}

// The two lines ahead of the first time wait for it and stand before its text, and the record
// takes that time. Each line end becomes one blank and the tabs stay.
TEST(RecordReader, LinesWithoutATimeJoinTheRecordBefore) {
    const auto result = convert_in_memory(
        {"panic: early\n\tbanner\n2026-12-23 14:25:16 Exception in main\n\tat a.b(c.java:1)\n"
         "\tat d.e(f.java:2)\n2026-12-23 14:25:17 next\n"});
    EXPECT_EQ(result.output,
              "12/23/26 14:25:16 panic: early \tbanner 2026-12-23 14:25:16 Exception in main "
              "\tat a.b(c.java:1) \tat d.e(f.java:2)\r\n"
              "12/23/26 14:25:17 2026-12-23 14:25:17 next\r\n");
    // Two lines before the first time and two after it.
    EXPECT_EQ(result.stats[0].joined, 4u);
    EXPECT_EQ(result.stats[0].records, 2u);
}

// A month later than that of the modification time can't be of the same year, so it is put a year
// back: December in a file changed in January. In the second case the month is December, so both
// lines are of 2026 and the output steps back from 12/31/26 to 01/01/26.
TEST(RecordReader, YearLessTimesTakeTheModificationYearLessOneForLaterMonths) {
    struct Case {
        int64_t mtime;
        const char* expected;
    };
    const Case cases[] = {
        // 2027-01-02: December was last year, January this one.
        {1798848000 + 86400,
         "12/31/26 23:59:59 Dec 31 23:59:59 h a\r\n01/01/27 00:00:01 Jan  1 00:00:01 h b\r\n"},
        // 2026-12-31: both in 2026.
        {1798675200,
         "12/31/26 23:59:59 Dec 31 23:59:59 h a\r\n01/01/26 00:00:01 Jan  1 00:00:01 h b\r\n"},
    };
    for (const Case& c : cases) {
        ConversionSetup setup;
        setup.modification_time = c.mtime;
        EXPECT_EQ(convert_in_memory({"Dec 31 23:59:59 h a\nJan  1 00:00:01 h b\n"}, setup).output,
                  c.expected);
    }
}

// The three lines name one instant, 14:25:16 UTC. The input zone counts only for c, which has no
// offset: 09:25:16 at -5 h is the same instant, and all three show as 15:25:16 at +1 h.
TEST(RecordReader, OffsetsPlaceTheSameInstantOnTheSameTime) {
    FixedZone berlin(3600);
    FixedZone new_york(-5 * 3600);
    ConversionSetup setup;
    setup.input_zone = &new_york;
    setup.output_zone = &berlin;
    const auto result = convert_in_memory(
        {"2026-12-23T15:25:16+01:00 a\n2026-12-23T14:25:16Z b\n2026-12-23 09:25:16 c\n"}, setup);
    EXPECT_EQ(result.output,
              "12/23/26 15:25:16 2026-12-23T15:25:16+01:00 a\r\n"
              "12/23/26 15:25:16 2026-12-23T14:25:16Z b\r\n"
              "12/23/26 15:25:16 2026-12-23 09:25:16 c\r\n");
}

// Neighbouring lines share their time down to the second and differ in what follows, so an offset
// carried over from the line above would show as a wrong time. For f, 15:25:16 at +0130 is
// 13:55:16 UTC and so 14:55:16 at +1 h; h has no offset, falls to the input zone at -5 h and gives
// 21:25:16.
TEST(RecordReader, LinesOfOneSecondEachReadTheirOwnOffset) {
    FixedZone berlin(3600);
    FixedZone new_york(-5 * 3600);
    ConversionSetup setup;
    setup.input_zone = &new_york;
    setup.output_zone = &berlin;
    const char* lines[][2] = {
        {"2026-12-23T15:25:16.1+01:00 a", "15:25:16"},
        {"2026-12-23T15:25:16.2+01:00 b", "15:25:16"},
        {"2026-12-23T15:25:16.3+0100 c", "15:25:16"},
        {"2026-12-23T15:25:16.4+01 d", "15:25:16"},
        {"2026-12-23T15:25:16.5+01001 e", "15:25:16"},
        {"2026-12-23T15:25:16.6+0130 f", "14:55:16"},
        {"2026-12-23T15:25:16.7Z g", "16:25:16"},
        {"2026-12-23T15:25:16.8 h", "21:25:16"},
        {"2026-12-23T15:25:16.9+01:00 i", "15:25:16"},
        {"2026-12-23T15:25:16+01:30 j", "14:55:16"},
        {"2026-12-23T15:25:16 k", "21:25:16"},
        {"2026-12-23T15:25:16-01:00 l", "17:25:16"},
        {"2026-12-23T15:25:17.0-01:00 m", "17:25:17"},
        {"2026-12-23T15:25:16.0-01:00 n", "17:25:16"},
    };
    std::string input;
    std::string expected;
    for (const auto& line : lines) {
        input += std::string(line[0]) + "\n";
        expected += "12/23/26 " + std::string(line[1]) + " " + line[0] + "\r\n";
    }
    EXPECT_EQ(convert_in_memory({input}, setup).output, expected);
    // The same without a year or an offset: the second goes on to 17 and then back to 16, and the
    // last line must not keep the 17.
    EXPECT_EQ(convert_in_memory({"Dec 23 09:25:16 a\nDec 23 09:25:16 b\nDec 23 09:25:17 c\n"
                                 "Dec 23 09:25:16 d\n"},
                                setup)
                  .output,
              "12/23/26 15:25:16 Dec 23 09:25:16 a\r\n12/23/26 15:25:16 Dec 23 09:25:16 b\r\n"
              "12/23/26 15:25:17 Dec 23 09:25:17 c\r\n12/23/26 15:25:16 Dec 23 09:25:16 d\r\n");
}

// The addresses and user names differ in length, so the time doesn't stand at one fixed column. A
// line with a missing bracket on either side, or with another bracket ahead of the address, has no
// time and joins; two blanks before the offset or a colon within it are accepted.
TEST(RecordReader, AccessLogLinesEachReadTheirOwnTimeWhateverStandsBeforeIt) {
    FixedZone berlin(3600);
    FixedZone new_york(-5 * 3600);
    ConversionSetup setup;
    setup.input_zone = &new_york;
    setup.output_zone = &berlin;
    // The time each line gives, or nothing where it joins the record before.
    const char* lines[][2] = {
        {"192.0.2.1 - - [23/Dec/2026:15:25:16 +0100] \"GET /a\" 200 1", "15:25:16"},
        {"10.0.0.22 - bob [23/Dec/2026:15:25:16 +0100] \"GET /b\" 200 1", "15:25:16"},
        {"192.0.2.1 - - [23/Dec/2026:15:25:16 +0000] \"GET /c\" 200 1", "16:25:16"},
        {"192.0.2.1 - - [23/Dec/2026:15:25:16  +0130] d", "14:55:16"},
        {"192.0.2.1 - - [23/Dec/2026:15:25:16 +0130 e", nullptr},
        {"192.0.2.1 - - 23/Dec/2026:15:25:16 +0100] f", nullptr},
        {"192.0.2.1 - - [23/Dec/2026:15:25:17 -0500] g", "21:25:17"},
        {"192.0.2.1 - - [23/Dec/2026:15:25:16 +01:00] h", "15:25:16"},
        {"192.0.2.1 - - [23/Dec/2026:15:25:16 +0100]", "15:25:16"},
        {"[x] 192.0.2.1 [23/Dec/2026:15:25:16 +0100] i", nullptr},
        {"192.0.2.1 - - [23/Dec/2026:15:25:16 +0100]", "15:25:16"},
        {"192.0.2.1 - - [23/Dec/2026:15:26:16 +0100] j", "15:26:16"},
        {"192.0.2.1 - - [23/Dec/2026:15:26:16 +0100] k", "15:26:16"},
    };
    std::string input;
    std::string expected;
    for (const auto& line : lines) {
        input += std::string(line[0]) + "\n";
        // The line end is put before a record instead of after it, because lines that join may
        // still follow. The last one is added in the comparison.
        if (line[1])
            expected +=
                std::string(expected.empty() ? "" : "\r\n") + "12/23/26 " + line[1] + " " + line[0];
        else
            expected += std::string(" ") + line[0];
    }
    for (size_t piece : {size_t{1}, size_t{50}, size_t{1 << 20}}) {
        SCOPED_TRACE(piece);
        setup.piece = piece;
        EXPECT_EQ(convert_in_memory({input}, setup).output, expected + "\r\n");
    }
}

TEST(RecordReader, LinesOfOneSecondEachReadTheirOwnFraction) {
    // Digits past the ninth are cut, not rounded: .1234567891 gives 123456789. Fewer digits count
    // from the left, so .5 is 500000000, and a point without a digit after it gives 0.
    struct Case {
        const char* fraction;  // what follows the second
        int32_t nanos;
    };
    const Case cases[] = {
        {".5", 500000000},
        {",25", 250000000},
        {".1234567", 123456700},
        {".12345678", 123456780},
        {".1234567891", 123456789},
        {".x", 0},
        {"", 0},
        {".0", 0},
        {".999999999", 999999999},
    };
    // Each line follows one of the same second; the last ends right after its fraction.
    for (const char* format : {"2026-12-23T15:25:16%s+01:00 text", "Dec 23 15:25:16%s h text",
                               "2026-12-23T15:25:16%s"}) {
        std::string input;
        for (const Case& c : cases) {
            char line[80];
            std::snprintf(line, sizeof line, format, c.fraction);
            // Every line goes in twice, once ended by LF and once by CR LF, so in the third format
            // the fraction is followed at once by either line end.
            input += std::string(line) + "\n" + line + "\r\n";
        }
        SCOPED_TRACE(input);
        MemorySource source(input);
        FixedZone utc;
        ZoneCache zone(utc);
        // The third value is the modification time, from which the "Dec 23" lines take their year.
        // The last one is false for an input that ends, so the reader gives End and not Waiting.
        RecordReader reader(source, {builtin_formats(), &zone, 1798035916, false});
        Record record;
        for (const Case& c : cases) {
            for (int twice = 0; twice < 2; ++twice) {
                // Stops the case on any other step, since record would then still hold the values
                // of the line before.
                ASSERT_EQ(reader.next(record), RecordReader::Step::Record);
                EXPECT_EQ(record.nanos, c.nanos) << c.fraction;
            }
        }
        EXPECT_EQ(reader.next(record), RecordReader::Step::End);
    }
}

TEST(RecordReader, LinesOfOneMinuteEachReadTheirOwnSecond) {
    FixedZone berlin(3600);
    ConversionSetup setup;
    // Only the input zone is set, and the times come out in that zone: 15:25:16+01:00 shows as
    // 15:25:16.
    setup.input_zone = &berlin;
    // The time each line's second gives (a leap second is the last of its minute), or nothing
    // where the line joins the one before.
    const char* seconds[][2] = {
        {"16", "15:25:16"}, {"17", "15:25:17"}, {"59", "15:25:59"}, {"60", "15:25:59"},
        {"61", nullptr},    {"5x", nullptr},    {"09", "15:25:09"}, {"00", "15:25:00"},
    };
    // In each format the minute stays the same while the second rises, turns invalid and falls
    // back. 61 and 5x join the record of second 60, which itself shows as 59, and the 09 after
    // them must start a new record.
    for (const char* format : {"2026-12-23T15:25:%s.5+01:00 a", "Dec 23 15:25:%s h a",
                               "2026-12-23 15:25:%s a", "<13>Dec 23 15:25:%s.25 h a"}) {
        std::string input;
        std::string expected;
        for (const auto& second : seconds) {
            char line[80];
            std::snprintf(line, sizeof line, format, second[0]);
            input += std::string(line) + "\n";
            if (second[1])
                expected += std::string(expected.empty() ? "" : "\r\n") + "12/23/26 " + second[1] +
                            " " + line;
            else
                expected += std::string(" ") + line;
        }
        EXPECT_EQ(convert_in_memory({input}, setup).output, expected + "\r\n");
    }
}

// A zone whose clocks went on 30 s at half past a minute, as local mean times did: the lines of
// that minute read their offsets second by second, those of the minutes around it one a minute.
class OddChange : public TimeZone {
  public:
    // 2026-12-23 15:25:30 local, at +01:00 before and +01:00:30 after.
    static constexpr int64_t Change = 1798039530;
    // Change is a local time, so the UTC time is first moved to the old offset: the change comes
    // at 14:25:30 UTC.
    int32_t offset_at(int64_t utc) override { return utc + 3600 < Change ? 3600 : 3630; }
    // The clocks jump from 15:25:30 to 15:26:00, so the local times between are skipped. They are
    // given the later offset, which makes 15:25:30 into 14:25:00 UTC, earlier than the 14:25:29 of
    // the second before.
    int32_t offset_of_local(int64_t local) override { return local < Change ? 3600 : 3630; }
};

TEST(RecordReader, AnOffsetChangeWithinAMinuteTakesEffectAtItsSecond) {
    OddChange zone;
    FixedZone utc;
    ConversionSetup setup;
    setup.input_zone = &zone;
    setup.output_zone = &utc;
    // Minute, second and the UTC time expected. Minute 25 holds both offsets: second 29 is still
    // at 3600 and second 30 already at 3630. The rows of minutes 24, 26 and 31 lie wholly on one
    // side of the change.
    const char* seconds[][3] = {
        {"10", "05", "14:10:05"}, {"24", "10", "14:24:10"}, {"25", "10", "14:25:10"},
        {"25", "29", "14:25:29"}, {"25", "30", "14:25:00"}, {"25", "50", "14:25:20"},
        {"26", "05", "14:25:35"}, {"31", "05", "14:30:35"}, {"31", "06", "14:30:36"},
    };
    for (const char* format : {"2026-12-23 15:%s:%s a", "Dec 23 15:%s:%s h a"}) {
        std::string input;
        std::string expected;
        for (const auto& second : seconds) {
            char line[80];
            std::snprintf(line, sizeof line, format, second[0], second[1]);
            input += std::string(line) + "\n";
            expected += std::string("12/23/26 ") + second[2] + " " + line + "\r\n";
        }
        EXPECT_EQ(convert_in_memory({input}, setup).output, expected) << format;
    }
}

TEST(RecordReader, HarmfulBytesAreMadeHarmlessInEveryLineOfASecond) {
    std::string input;
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        // Only the fraction changes, so all 300 lines are of one second. The bytes to be replaced
        // come in every seventh line, and a line much like its neighbours must still be cleaned.
        const std::string head = "2026-12-23 14:25:16." + std::to_string(i) + " ";
        input += head +
                 (i % 7 == 3 ? std::string("a\0b\x1a"
                                           "c",
                                           5)
                             : "abc") +
                 "\n";
        expected += "12/23/26 14:25:16 " + head + (i % 7 == 3 ? "ab c" : "abc") + "\r\n";
    }
    for (size_t piece : {size_t{5}, size_t{1000}, size_t{1 << 20}}) {
        ConversionSetup setup;
        setup.piece = piece;
        EXPECT_EQ(convert_in_memory({input}, setup).output, expected) << piece;
    }
}

TEST(RecordReader, FractionsAreCutNotRounded) {
    // Rounding .999 would give 14:25:17; the output has whole seconds and must stay at 16.
    EXPECT_EQ(convert_in_memory({"1798035916.999 a\n"}).output,
              "12/23/26 14:25:16 1798035916.999 a\r\n");
}

// The input already has the output's layout, so its time is neither moved to the output zone, ten
// hours ahead, nor written twice. The last line lacks a line end and gets one.
TEST(RecordReader, ColumnLayoutIsPassedThrough) {
    FixedZone far(10 * 3600);
    ConversionSetup setup;
    setup.output_zone = &far;
    EXPECT_EQ(convert_in_memory({"12/23/26 14:25:16 a\n12/23/26 14:25:17 b"}, setup).output, Two);
}

// The source fails after its last byte. The unfinished last line still comes out as a record, then
// End, and the reason is found in the stats rather than in a step of its own.
TEST(RecordReader, FailureKeepsWhatWasRead) {
    MemorySource source("2026-12-23 14:25:16 a\n2026-12-23 14:25:17 b");
    source.fail_at_end("the gzip data is cut short");
    FixedZone utc;
    ZoneCache zone(utc);
    RecordReader reader(source, {builtin_formats(), &zone, 0, false});
    Record record;
    ASSERT_EQ(reader.next(record), RecordReader::Step::Record);
    EXPECT_EQ(record.view(), "2026-12-23 14:25:16 a");
    ASSERT_EQ(reader.next(record), RecordReader::Step::Record);
    EXPECT_EQ(record.view(), "2026-12-23 14:25:17 b");
    EXPECT_EQ(reader.next(record), RecordReader::Step::End);
    EXPECT_EQ(reader.stats().failure, "the gzip data is cut short");
}

TEST(RecordReader, FollowingGivesTheRecordInHandAndWaitsForALineEnd) {
    MemorySource source("2026-12-23 14:25:16 a\n2026-12-23 14:25");
    FixedZone utc;
    ZoneCache zone(utc);
    // The last value is true here: the reader is following a source that may grow, so running out
    // of bytes gives Waiting instead of End.
    RecordReader reader(source, {builtin_formats(), &zone, 0, true});
    Record record;
    // Given although a line that joins it might still arrive; a follower doesn't hold back a
    // finished line.
    ASSERT_EQ(reader.next(record), RecordReader::Step::Record);
    EXPECT_EQ(record.view(), "2026-12-23 14:25:16 a");
    EXPECT_EQ(reader.next(record), RecordReader::Step::Waiting);
    // Completes the half line kept from the first read. The indented line arrives before the next
    // call, so it can still join.
    source.append(":17 b\n\tmore\n");
    ASSERT_EQ(reader.next(record), RecordReader::Step::Record);
    EXPECT_EQ(record.view(), "2026-12-23 14:25:17 b \tmore");
    EXPECT_EQ(reader.next(record), RecordReader::Step::Waiting);
    // A line without a time after its record was given becomes a record of that time.
    source.append("\tlate\n");
    ASSERT_EQ(reader.next(record), RecordReader::Step::Record);
    EXPECT_EQ(record.view(), "\tlate");
    // The time of b, 14:25:17 UTC, which the line without a time takes over.
    EXPECT_EQ(record.seconds, 1798035917);
    // A rotation ends the half-written line.
    source.append("2026-12-23 14:25:18 c");
    // Without a line end more of this line could come, so it is held back until the restart below.
    EXPECT_EQ(reader.next(record), RecordReader::Step::Waiting);
    source.restart("2026-12-23 14:25:19 d\n");
    ASSERT_EQ(reader.next(record), RecordReader::Step::Record);
    EXPECT_EQ(record.view(), "2026-12-23 14:25:18 c");
    ASSERT_EQ(reader.next(record), RecordReader::Step::Record);
    EXPECT_EQ(record.view(), "2026-12-23 14:25:19 d");
}

TEST(RecordReader, FollowingGivesEachRecordOnceWhenLinesOfOneSecondArriveInPieces) {
    MemorySource source("2026-12-23 14:25:16.1 a\n");
    FixedZone utc;
    ZoneCache zone(utc);
    RecordReader reader(source, {builtin_formats(), &zone, 0, true});
    Record record;
    std::string seen;
    const auto read_all = [&] {
        // Reads until the source has nothing more, as a follower does between two arrivals. The
        // text is copied into seen at once because the next call fills the same record again.
        RecordReader::Step step;
        while ((step = reader.next(record)) == RecordReader::Step::Record)
            seen += std::string(record.view()) + "|";
        EXPECT_EQ(step, RecordReader::Step::Waiting);
    };
    read_all();
    // The pieces bring two lines, then one, then one, all of the same second, so lines are read
    // both together and alone after a wait. A record given again or left out would show in seen.
    for (const char* more : {"2026-12-23 14:25:16.2 b\n2026-12-23 14:25:16.3 c\n",
                             "2026-12-23 14:25:16.4 d\n", "2026-12-23 14:25:16.5 e\n"}) {
        source.append(more);
        read_all();
    }
    EXPECT_EQ(seen,
              "2026-12-23 14:25:16.1 a|2026-12-23 14:25:16.2 b|2026-12-23 14:25:16.3 c|"
              "2026-12-23 14:25:16.4 d|2026-12-23 14:25:16.5 e|");
}

}  // namespace
}  // namespace dayring::formats
