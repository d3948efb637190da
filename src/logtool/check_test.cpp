// check on small logs and configurations whose findings are known, in real files.
#include "logtool/check.h"

#include <gtest/gtest.h>

#include <sstream>

#include "program_runner.h"

namespace dayring::logtool {
namespace {

using dayring::testing::TempFolder;

// A record with the day in columns 4-5 and the time in columns 10-14.
std::string record(int day, int hour, int minute, const std::string& text = "ok",
                   const std::string& end = "\r\n") {
    // Day, hour and minute are padded to two digits, so the text begins at column 19 whatever the
    // values. The seconds are fixed at 00, which gives records with the same day, hour and minute
    // identical prefixes.
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "12/%02d/26 %02d:%02d:00 ", day, hour, minute);
    return prefix + text + end;
}

// The status starts at -1, which is neither of the two results check_log documents, so a value
// that was never set cannot pass for one.
struct Checked {
    int status = -1;
    std::string out;
    std::string err;
};

// Writes real files, runs check_log on them and collects the status and both streams. The folder
// stays in scope until the call has returned. A config of nullopt leaves config_path unset, while
// an empty string still writes a configuration file with nothing in it; the two cases lead to
// different findings.
Checked check(const std::string& log, const std::optional<std::string>& config = std::nullopt) {
    TempFolder folder;
    CheckRequest request{folder.write("pc.log", log).string(), std::nullopt};
    if (config) request.config_path = folder.write("dayring.ini", *config).string();
    std::ostringstream out, err;
    Checked checked;
    checked.status = check_log(request, out, err);
    checked.out = out.str();
    checked.err = err.str();
    return checked;
}

const std::string Config = "ENDDAYPAUSE 0\r\nYELLOW ERR\r\nRED disk\r\n";

// The counts follow from the five records: day 01 has three, of which "ERR one" and "disk full"
// are ticked, and day 02 has two, of which "ERR two" is ticked. That makes two ticks for rule 1
// and one for rule 2. The two records at 10:05 form the busiest minute.
TEST(Check, AWellFormedLogAndConfigurationLookRight) {
    const auto checked =
        check(record(1, 10, 5, "ERR one") + record(1, 10, 5) + record(1, 23, 59, "disk full") +
                  record(2, 0, 0) + record(2, 12, 30, "ERR two"),
              Config);
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_EQ(checked.err, "");
    const std::string expected_parts[] = {
        "line ends: CR LF (5 in the whole file)",
        "records: 5, each with two digits",
        "days: 2",
        "day \"01\" from line 1 \"12/01/26 10:05\": 3 records, 2 ticked by a rule",
        "day \"02\" from line 4 \"12/02/26 00:00\": 2 records, 1 ticked by a rule",
        "busiest minute: \"12/01/26 10:05\", 2 records in a row from line 1",
        "rule 1 (line 2, YELLOW \"ERR\"): ticks 2 records",
        "rule 2 (line 3, RED \"disk\"): ticks 1 record",
        "the dials of all 2 days fit the screen (640 x 480)",
        "nothing looks wrong\n",
    };
    // Each part is searched for separately, so their order in the output is not checked. A failure
    // prints the missing part and then the whole output.
    for (const auto& part : expected_parts)
        EXPECT_NE(checked.out.find(part), std::string::npos) << part << "\n" << checked.out;
}

// One row of the tables below. The name becomes part of the test's name, so it must be unique
// within its table and hold only letters, digits and underscores. A nullopt config runs the check
// without a configuration.
struct Finding {
    const char* name;
    std::string log;
    std::optional<std::string> config;
    std::string said;
};

// Holds no state of its own. Both tables below feed it, each under its own prefix, which is why
// UnixLineEnds can appear in both.
class CheckFinds : public ::testing::TestWithParam<Finding> {};

// The finding must follow directly after the "wrong: " mark, so its beginning is pinned. Its end
// is pinned only where the expected text closes with a line feed. Further findings in the same
// output do not fail the test.
TEST_P(CheckFinds, WhatLooksWrong) {
    const Finding& finding = GetParam();
    const auto checked = check(finding.log, finding.config);
    EXPECT_EQ(checked.status, 1);
    EXPECT_NE(checked.out.find("  wrong: " + finding.said), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("look"), std::string::npos);
}

std::string lf_log() { return record(1, 10, 0, "a", "\n") + record(1, 11, 0, "b", "\n"); }

// The gzip and xz samples hold zero bytes, so their lengths are given; without them the string
// would end at the first zero. The xz literal is split because the 7 would otherwise be read as
// another hex digit of the escape. In OneDigitHours, columns 10-11 of the odd line hold ":5",
// which is not two digits.
INSTANTIATE_TEST_SUITE_P(
    Logs, CheckFinds,
    ::testing::Values(
        Finding{"UnixLineEnds", lf_log(), std::nullopt,
                "this file has Unix line ends: dayring reads it as one line; use dayring-log "
                "convert\n"},
        Finding{"SomeBareLineFeeds",
                record(1, 10, 0) + record(1, 11, 0, "b", "\n") + record(1, 12, 0), std::nullopt,
                "1 of the line ends in the whole file are a line feed alone"},
        Finding{"Gzip", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\r\n", 12),
                std::nullopt, "this file starts with gzip-compressed data"},
        Finding{"Bzip2", "BZh91AY&SY\r\n", std::nullopt,
                "this file starts with bzip2-compressed data"},
        Finding{"Xz",
                std::string("\xfd"
                            "7zXZ\0\0\x04\r\n",
                            10),
                std::nullopt, "this file starts with xz-compressed data"},
        Finding{"Zstd", "\x28\xb5\x2f\xfd\x24\x00\r\n", std::nullopt,
                "this file starts with zstd-compressed data"},
        Finding{"Lz4", "\x04\x22\x4d\x18\x64\x40\r\n", std::nullopt,
                "this file starts with lz4-compressed data"},
        Finding{"OneDigitHours",
                record(1, 10, 0) + "Dec  1  9:5:00 host cron: job\r\n" + record(1, 11, 0),
                std::nullopt,
                "1 of 3 records (33.3%) do not have two digits for the hour (columns 10-11) "
                "and the minute (columns 13-14)"},
        Finding{"ALineTooLong", record(1, 10, 0) + record(1, 10, 1, std::string(40000, 'x')),
                std::nullopt,
                "line 2: the line is longer than 32766 bytes: dayring stops with Illegal "
                "function call"},
        Finding{"AnEmptyLog", "", std::nullopt,
                "the log is empty: dayring stops with Input past end of file"},
        Finding{"TooManyDaysForTheDefaults",
                [] {
                    // Thirty days need thirty dials. Days 1 to 13 fit, which leaves 17. The ring
                    // of day 14 ends at x 639, the last column of the screen, but reaches y 486,
                    // past the last row, 479.
                    std::string log;
                    for (int day = 1; day <= 30; ++day) log += record(day, 12, 0);
                    return log;
                }(),
                std::nullopt,
                "17 of the 30 dials do not fit the screen (640 x 480): the first "
                "is day 14, whose ring covers x 335 to 639, y 182 to 486"},
        Finding{"ABusyMinuteStackedBeyondTheRing",
                [] {
                    // Forty records in one minute make a stack 117 pixels deep. The ring is only
                    // 100 pixels across at radius 50, so the stack passes the centre and comes out
                    // on the other side.
                    std::string log;
                    for (int at = 0; at < 40; ++at) log += record(1, 12, 0);
                    return log;
                }(),
                std::string("RADIUS 50\r\nENDDAYPAUSE 0\r\n"),
                "day 1 \"01\": the records of one minute are stacked 117 pixels inward, through "
                "the centre and beyond the ring (radius 50)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A rule is hidden when its text contains an earlier rule's text: "ERROR" contains "ERR", and any
// text contains the empty one. "GREEN " keeps its trailing blank because a line with no blank,
// such as STARTX, is a different finding. On SCREEN 13 the ring fits across, ending at 314 of 320,
// but reaches y 304 on a screen 200 high.
INSTANTIATE_TEST_SUITE_P(
    Configurations, CheckFinds,
    ::testing::Values(
        Finding{"AColourNameOnLineColor", record(1, 10, 0), std::string("LINECOLOR YELLOW\r\n"),
                "line 1: LINECOLOR YELLOW: a colour name given to a colour number reads as 0 "
                "(black); write LINECOLOR 14\n"},
        Finding{"AColourNameOnHourColour", record(1, 10, 0),
                std::string("RADIUS 100\r\nhourcol brgreen\r\n"),
                "line 2: hourcol brgreen: a colour name given to a colour number reads as 0 "
                "(black); write hourcol 10\n"},
        Finding{"ARuleHiddenBehindAnEarlierOne", record(1, 10, 0, "ERROR disk"),
                std::string("YELLOW ERR\r\nRED ERROR\r\n"),
                "rule 2 (line 2, RED \"ERROR\") is hidden behind rule 1 (line 1, YELLOW "
                "\"ERR\"): every line holding its text holds the earlier rule's text, which "
                "wins"},
        Finding{"ARuleAfterAnEmptyOne", record(1, 10, 0, "ERROR disk"),
                std::string("GREEN \r\nRED disk\r\n"),
                "rule 2 (line 2, RED \"disk\") is hidden behind rule 1 (line 1, GREEN \"\")"},
        Finding{"ARuleThatNeverTicks", record(1, 10, 0, "ERR") + record(1, 10, 1),
                std::string("YELLOW ERR\r\nGREEN disk\r\n"),
                "rule 2 (line 2, GREEN \"disk\") ticks no record of this log\n"},
        Finding{"UnixLineEnds", record(1, 10, 0), std::string("SCREEN 12\nRADIUS 100\n"),
                "the configuration has Unix line ends: dayring reads it as one line"},
        Finding{"ALineWithoutABlank", record(1, 10, 0), std::string("RADIUS 100\r\nSTARTX\r\n"),
                "line 2: a line holds no blank between a key and a value: dayring stops with "
                "Illegal function call\n"},
        Finding{"ANumberTooLarge", record(1, 10, 0),
                std::string("ENDDAYPAUSE 0\r\nRADIUS 40000\r\n"),
                "line 2: a number does not fit its setting: dayring stops with Overflow\n"},
        Finding{"AnEmptyConfiguration", record(1, 10, 0), std::string(),
                "the configuration is empty: dayring stops with Input past end of file\n"},
        Finding{"ATextMode", record(1, 10, 0), std::string("SCREEN 0\r\n"),
                "SCREEN 0 is not a graphics mode: dayring stops with Illegal function call\n"},
        Finding{"DialsOffTheSmallScreen", record(1, 10, 0), std::string("SCREEN 13\r\n"),
                "the dial does not fit the screen (320 x 200): its ring covers x 10 to 314, y 0 to "
                "304"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Check, EveryLineDayringPassesOverIsSaidWithItsNumber) {
    struct Case {
        const char* line;
        const char* said;
    };
    // The numbers sit just outside their ranges: 16 and -1 for 0 to 15, and 0 where more than 0 is
    // needed. The text for COLOR ends in a line feed straight after "ignores the line", which
    // proves that no nearest name is offered.
    const Case cases[] = {
        {"RADUIS 100",
         "line 2: \"RADUIS 100\": \"RADUIS\" is no setting and no colour name, so "
         "dayring ignores the line; the nearest setting is RADIUS"},
        {"BRMAGENTA fail",
         "line 2: \"BRMAGENTA fail\": \"BRMAGENTA\" is no setting and no colour "
         "name, so dayring ignores the line; the nearest colour is MAGENTA"},
        {"yelow warn", "the nearest colour is YELLOW"},
        {"ENDDAYPAWS 0", "the nearest setting is ENDDAYPAUSE"},
        {"COLOR 3", "\"COLOR\" is no setting and no colour name, so dayring ignores the line\n"},
        {"  RADIUS 50",
         "line 2: begins with a blank, so dayring ignores it (keys begin in the first "
         "column): \"RADIUS\""},
        {"RADIUS big", "line 2: \"RADIUS big\": the value is no number, and dayring reads it as 0"},
        {"HOURCOL 16", "line 2: \"HOURCOL 16\": HOURCOL takes 0 to 15"},
        {"LINECOLOR -1", "LINECOLOR takes 0 to 15"},
        {"ENDDAYPAUSE 2", "ENDDAYPAUSE takes 1 (on) or 0 (off); any other value is off"},
        {"ASPECT 0", "ASPECT takes more than 0"},
    };
    for (const Case& c : cases) {
        // All rows share the same expectations, so the trace tells which line failed.
        SCOPED_TRACE(c.line);
        const auto checked =
            check(record(1, 10, 0, "ERR"), "ENDDAYPAUSE 0\r\n" + std::string(c.line) + "\r\n");
        EXPECT_EQ(checked.status, 1);
        EXPECT_NE(checked.out.find(c.said), std::string::npos) << checked.out;
    }
    // What dayring reads as it seems to say is not marked.
    const auto right = check(record(1, 10, 0, "ERR"),
                             "radius 100 ; bigger\r\nRADIUS 1 50\r\nRADIUS &H64\r\nHOURCOL 15\r\n"
                             "ENDDAYPAUSE 0\r\nASPECT 0.75\r\n; RADIUS x\r\n   ; indented\r\n"
                             "YELLOW ERR\r\n");
    // Status 0 means not one of these lines is a finding: a key in small letters, text after a
    // number, a hexadecimal value, 15 as the top of its range, and comments even when indented.
    // The record holds "ERR" because a rule that ticks nothing would be a finding itself.
    EXPECT_EQ(right.status, 0) << right.out;
}

// "Error" matches neither "error" nor "ERROR" exactly, but both records hold it once case is
// ignored, hence the count of 2.
TEST(Check, ARuleThatTicksNothingSaysWhenAnotherCaseWould) {
    const auto checked = check(record(1, 10, 0, "an error here") + record(1, 10, 1, "ERROR again") +
                                   record(1, 10, 2, "fine"),
                               "ENDDAYPAUSE 0\r\nRED Error\r\nBLUE nothing\r\n");
    EXPECT_NE(checked.out.find("rule 1 (line 2, RED \"Error\") ticks no record of this log: "
                               "matching is case-sensitive: 2 records hold \"error\"\n"),
              std::string::npos)
        << checked.out;
    // The line feed straight after "log" shows that no hint about case is added when no record
    // holds the text in any case.
    EXPECT_NE(checked.out.find("rule 2 (line 3, BLUE \"nothing\") ticks no record of this log\n"),
              std::string::npos);
}

TEST(Check, DaysAreCountedOnceAndLinesThatRunBackwardsSaid) {
    // Late lines around midnight: 2 days, drawn as 4 dials.
    const auto flipping =
        check(record(23, 23, 59, "a") + record(24, 0, 0, "b") + record(23, 23, 59, "c") +
              record(24, 0, 1, "d") + record(24, 10, 0, "e") + record(24, 9, 59, "f"));
    // The day goes 23, 24, 23, 24 and then stays, so two different days give four runs and a dial
    // for each run.
    EXPECT_NE(flipping.out.find("wrong: days: 2 (the day in columns 4-5), drawn as 4 dials"),
              std::string::npos)
        << flipping.out;
    EXPECT_NE(flipping.out.find("2 lines ran backwards (a time before the line's before), the "
                                "first at line 3"),
              std::string::npos)
        << flipping.out;
    // In order, nothing is said.
    const auto ordered = check(record(23, 23, 59) + record(24, 0, 0) + record(24, 0, 1));
    EXPECT_NE(ordered.out.find("days: 2 (the day in columns 4-5; a new dial at each change)"),
              std::string::npos);
    EXPECT_EQ(ordered.out.find("backwards"), std::string::npos);
}
TEST(Check, AMissingLogIsSaidOnTheErrorStream) {
    TempFolder folder;
    std::ostringstream out, err;
    const int status = check_log({(folder.path() / "none.log").string(), std::nullopt}, out, err);
    EXPECT_EQ(status, 1);
    // A log that cannot be opened yields no findings at all, only the message on err.
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("there is no file of that name: dayring stops with File not found"),
              std::string::npos)
        << err.str();
}

// The file is written as PC.LOG and asked for as pc.log, so the lookup has to ignore case even
// where the file system does not.
TEST(Check, NamesAreFoundAsTheDrawingProgramFindsThem) {
    TempFolder folder;
    folder.write("PC.LOG", record(1, 10, 0));
    std::ostringstream out, err;
    EXPECT_EQ(check_log({(folder.path() / "pc.log").string(), std::nullopt}, out, err), 0)
        << out.str() << err.str();
}

}  // namespace
}  // namespace dayring::logtool
