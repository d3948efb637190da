/*
 * Checks the format table by running whole logs through an in-memory conversion and by matching
 * single example lines. The expected output is spelled out in full, so a wrong zone shift, a lost
 * part of a line or a changed line end each fail the comparison. Later tests replace the built-in
 * list through the setup, or feed text that no format reads, to pin down what is reported when
 * detection fails.
 */
#include "formats/log_format.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "formats/test_conversion.h"

namespace dayring::formats {
namespace {

// Opened in binary so that line ends reach the conversion unchanged. A file that cannot be opened
// gives an empty string and no error of its own, so a missing fixture shows up only in the checks
// made on the result.
std::string fixture(const std::string& name) {
    std::ifstream file(std::string(DAYRING_SOURCE_DIR) + "/tests/logs/" + name, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Each output line is the time in the column layout, a blank, the original line and CR LF; a
// dayring line passes through without a second time. A source time of 15:25:16 at +01:00 is
// expected as 14:25:16.
struct FixtureCase {
    const char* file;
    const char* format;
    const char* output;  // in UTC
};

// One small file per format and per journalctl output mode, each read in UTC.
const FixtureCase Fixtures[] = {
    {"syslog.log", "syslog",
     "12/23/26 15:25:16 Dec 23 15:25:16 host sshd[812]: Accepted publickey for ann\r\n"
     "12/23/26 15:26:01 Dec 23 15:26:01 host CRON[900]: (root) CMD (run-parts)\r\n"},
    {"syslog_pri.log", "syslog",
     "12/03/26 04:05:06 <34>Dec  3 04:05:06 host su: bad su\r\n"
     "12/03/26 04:05:07 <13>Dec  3 04:05:07 host app: ok\r\n"},
    {"rfc5424.log", "rfc5424",
     "12/23/26 14:25:16 <165>1 2026-12-23T15:25:16.123+01:00 host app 812 ID47 - started\r\n"
     "12/23/26 14:25:17 <165>1 2026-12-23T14:25:17Z host app 812 ID47 - ready\r\n"},
    {"iso8601.log", "iso8601",
     "12/23/26 14:25:16 2026-12-23T15:25:16.123+01:00 host app: one\r\n"
     "12/23/26 14:25:17 2026-12-23 14:25:17,5Z app: two\r\n"
     "12/23/26 14:25:18 2026-12-23T09:25:18-05:00 app: three\r\n"},
    {"nginx.log", "apache",
     "12/23/26 14:25:16 192.0.2.7 - - [23/Dec/2026:15:25:16 +0100] \"GET / HTTP/1.1\" 200 512 "
     "\"-\" \"curl/8.0\"\r\n"
     "12/23/26 14:25:17 192.0.2.8 - ann [23/Dec/2026:14:25:17 +0000] \"POST /x HTTP/1.1\" 404 0 "
     "\"-\" \"Mozilla/5.0\"\r\n"},
    {"journal_short.log", "syslog",
     "12/23/26 14:25:16 -- Logs begin at Tue 2026-12-22 10:00:00 UTC. -- Dec 23 14:25:16 host "
     "systemd[1]: Started Session 4.\r\n"
     "12/23/26 14:25:17 Dec 23 14:25:17 host kernel: usb 1-1: new device\r\n"},
    {"journal_short_precise.log", "syslog",
     "12/23/26 14:25:16 Dec 23 14:25:16.123456 host systemd[1]: Started Session 4.\r\n"
     "12/23/26 14:25:17 Dec 23 14:25:17.000001 host kernel: usb 1-1: new device\r\n"},
    {"journal_short_iso.log", "iso8601",
     "12/23/26 14:25:16 2026-12-23T15:25:16+0100 host systemd[1]: Started Session 4.\r\n"
     "12/23/26 14:25:17 2026-12-23T14:25:17+0000 host kernel: usb\r\n"},
    {"journal_json.log", "journal-json",
     "12/23/26 14:25:16 {\"__CURSOR\":\"s=1\",\"__REALTIME_TIMESTAMP\":\"1798035916123456\","
     "\"MESSAGE\":\"Started Session 4.\"}\r\n"
     "12/23/26 14:25:17 {\"__CURSOR\":\"s=2\",\"__REALTIME_TIMESTAMP\":\"1798035917000000\","
     "\"MESSAGE\":\"usb\"}\r\n"},
    {"epoch.log", "epoch",
     "12/23/26 14:25:16 1798035916 one\r\n12/23/26 14:25:17 1798035917.9 two\r\n"},
    {"epoch_ms.log", "epoch-ms",
     "12/23/26 14:25:16 1798035916123 one\r\n12/23/26 14:25:17 1798035917999 two\r\n"},
    {"dayring.log", "dayring",
     "12/23/26 14:25:16 host app: one\r\n12/23/26 14:25:17 host app: two\r\n"},
    {"dpkg.log", "iso8601",
     "12/23/26 14:25:16 2026-12-23 14:25:16 startup archives unpack\r\n"
     "12/23/26 14:25:17 2026-12-23 14:25:17 install base-files:amd64 <none> 12.4\r\n"},
};

TEST(LogFormat, EachFixtureIsDetectedAndConverted) {
    for (const FixtureCase& c : Fixtures) {
        SCOPED_TRACE(c.file);
        const auto result = testing::convert_in_memory({fixture(c.file)});
        // The format is null when no line was recognised; stopping here keeps the next check from
        // reading through it, but also skips the remaining fixtures.
        ASSERT_NE(result.stats[0].format, nullptr);
        EXPECT_EQ(result.stats[0].format->name, c.format);
        EXPECT_EQ(result.output, c.output);
    }
}

// Guards the order of the table: each example is tried against the whole list, so an earlier
// format that could also read the line would be found first and the names would differ.
TEST(LogFormat, EveryExampleLineIsRecognisedByItsOwnFormat) {
    for (const LogFormat& format : builtin_formats()) {
        SCOPED_TRACE(format.name);
        ParsedTime time;
        const LogFormat* found = recognise_line(builtin_formats(), format.example, time);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->name, format.name);
    }
}

TEST(LogFormat, ForcedFormatReadsOnlyItsOwnLines) {
    const LogFormat* iso = find_format("iso8601");
    ASSERT_NE(iso, nullptr);
    testing::ConversionSetup setup;
    // A list of one, made from a pointer to the table's own entry and a count, so no other format
    // gets a try.
    setup.formats = {iso, 1};
    const auto result = testing::convert_in_memory({fixture("syslog.log")}, setup);
    EXPECT_TRUE(result.stats[0].unknown_format);
    // Lines that the forced format cannot read are left out of the output rather than copied
    // without a time.
    EXPECT_EQ(result.output, "");
}

TEST(LogFormat, TimeFormatReadsAnyLayout) {
    // The vector is named so that it outlasts the conversion, as setup.formats only refers to it.
    // The brackets belong to the pattern, which has to match from the line's first character.
    const std::vector<LogFormat> custom = {custom_format("[%d.%m.%Y %H:%M:%S]")};
    testing::ConversionSetup setup;
    setup.formats = custom;
    const auto result = testing::convert_in_memory({"[23.12.2026 08:09:10] boot\n"}, setup);
    // Day and month change places, 23.12 becoming 12/23, while the original line follows whole,
    // brackets included.
    EXPECT_EQ(result.output, "12/23/26 08:09:10 [23.12.2026 08:09:10] boot\r\n");
}

TEST(LogFormat, UnknownFormatKeepsTheFirstLine) {
    const auto result = testing::convert_in_memory({"hello world\nno time here\n"});
    EXPECT_TRUE(result.stats[0].unknown_format);
    // The line is kept without its line end, and the second unreadable line does not replace it.
    EXPECT_EQ(result.stats[0].first_line, "hello world");
}

TEST(LogFormat, DetectionLooksAtTheFirstThousandLinesOnly) {
    std::string lines;
    // With 999 banners the dated line is number 1000, the last that detection looks at; the extra
    // banner further down makes it number 1001, and the format stays unknown.
    for (int i = 0; i < 999; ++i) lines += "banner\n";
    const auto found = testing::convert_in_memory({lines + "Dec 23 15:25:16 host a: b\n"});
    EXPECT_EQ(found.stats[0].format->name, "syslog");
    // The banners ahead of the dated line do not count as records.
    EXPECT_EQ(found.stats[0].records, 1u);
    const auto lost = testing::convert_in_memory({lines + "banner\nDec 23 15:25:16 host a: b\n"});
    EXPECT_TRUE(lost.stats[0].unknown_format);
}

}  // namespace
}  // namespace dayring::formats
