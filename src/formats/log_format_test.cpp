/*
 * Checks format detection and time reading, mostly by running whole conversions in memory and
 * comparing every byte of the output. The fixtures and the built-in examples go through the full
 * table, which also guards its order. Other tests narrow the list to one forced or custom format
 * through ConversionSetup. The last ones cover lines that must not be taken for records, files no
 * format fits, and the limit on how far detection looks.
 */
#include "formats/log_format.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "formats/test_conversion.h"

namespace dayring::formats {
namespace {

// Reads a whole file under tests/logs in binary mode, so its line ends reach the conversion
// unchanged on every platform.
std::string fixture(const std::string& name) {
    std::ifstream file(std::string(DAYRING_SOURCE_DIR) + "/tests/logs/" + name, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// A log file, the name of the format detection must settle on, and the complete output. An output
// line is the time as MM/DD/YY HH:MM:SS, a blank and the original text, ended by CR LF; the
// dayring layout gets no second time in front. Offsets are taken off, so 15:25:16+01:00 becomes
// 14:25:16, and fractions are cut, not rounded: 1798035917.9 gives second 17. Syslog lines carry
// no year, so the 26 expected for them comes from outside the line.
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
    // Spaced as journald's exporters and Python write it, keys in any order, mixed with compact
    // lines: every line is a record of its own.
    {"journal_json_spaced.log", "journal-json",
     "12/23/26 14:25:16 { \"__CURSOR\" : \"s=1\", \"__REALTIME_TIMESTAMP\" : \"1798035916123456\", "
     "\"MESSAGE\" : \"Started Session 4.\" }\r\n"
     "12/23/26 14:25:17 {\"__CURSOR\":\"s=2\",\"__REALTIME_TIMESTAMP\":\"1798035917000000\","
     "\"MESSAGE\":\"usb\"}\r\n"
     "12/23/26 14:25:18 { \"MESSAGE\" : \"a \\\"quoted\\\" word\", \"__REALTIME_TIMESTAMP\" : "
     "\"1798035918000000\" }\r\n"},
    {"json_lines.log", "json",
     "12/23/26 14:25:16 {\"name\":\"app\",\"hostname\":\"host\",\"pid\":812,\"level\":30,"
     "\"msg\":\"bunyan\",\"time\":\"2026-12-23T14:25:16.123Z\",\"v\":0}\r\n"
     "12/23/26 14:25:17 {\"level\":30,\"time\":1798035917000,\"pid\":812,\"hostname\":\"host\","
     "\"msg\":\"pino\"}\r\n"
     "12/23/26 14:25:18 {\"level\":\"info\",\"ts\":1798035918.25,\"caller\":\"main.go:12\","
     "\"msg\":\"zap\"}\r\n"
     "12/23/26 14:25:19 {\"@timestamp\":\"2026-12-23T15:25:19.000+01:00\",\"log.level\":\"info\","
     "\"message\":\"ecs\"}\r\n"},
    {"logfmt.log", "logfmt",
     "12/23/26 14:25:16 ts=2026-12-23T14:25:16.123Z caller=main.go:12 level=info "
     "msg=\"server started\"\r\n"
     "12/23/26 14:25:17 level=warn ts=2026-12-23T14:25:17Z msg=\"slow = request\" "
     "duration=1.2s\r\n"},
    // A zone name other than UTC's leaves the time in the reading zone (here UTC).
    {"journal_short_full.log", "journal-short-full",
     "12/23/26 15:25:16 Wed 2026-12-23 15:25:16 CET host systemd[1]: Started Session 4.\r\n"
     "12/23/26 14:25:17 Wed 2026-12-23 14:25:17 UTC host kernel: usb 1-1: new device\r\n"},
    {"alternatives.log", "alternatives",
     "12/23/26 15:25:16 update-alternatives 2026-12-23 15:25:16: run with --install "
     "/usr/bin/editor editor /usr/bin/vim.basic 30\r\n"
     "12/23/26 15:25:17 update-alternatives 2026-12-23 15:25:17: link group editor updated to "
     "point to /usr/bin/vim.basic\r\n"},
    // A stanza's lines are one record.
    {"apt_history.log", "apt-history",
     "12/23/26 15:25:16 Start-Date: 2026-12-23  15:25:16 Commandline: apt-get install vim "
     "Requested-By: ann (1000) Install: vim:amd64 (2:9.0.1378-2), vim-runtime:amd64 "
     "(2:9.0.1378-2, automatic) End-Date: 2026-12-23  15:25:20\r\n"
     "12/24/26 06:30:00 Start-Date: 2026-12-24  06:30:00 Commandline: "
     "/usr/bin/unattended-upgrade Upgrade: tzdata:amd64 (2026a-0+deb12u1, 2026b-0+deb12u1) "
     "End-Date: 2026-12-24  06:30:04\r\n"},
    {"apt_term.log", "apt-term",
     "12/23/26 15:25:16 Log started: 2026-12-23  15:25:16 Selecting previously unselected "
     "package vim-runtime. (Reading database ... 30312 files and directories currently "
     "installed.) Setting up vim (2:9.0.1378-2) ... Log ended: 2026-12-23  15:25:20\r\n"
     "12/24/26 06:30:00 Log started: 2026-12-24  06:30:00 Preparing to unpack "
     ".../tzdata_2026b-0+deb12u1_all.deb ... Log ended: 2026-12-24  06:30:04\r\n"},
    {"dpkg.log", "iso8601",
     "12/23/26 14:25:16 2026-12-23 14:25:16 startup archives unpack\r\n"
     "12/23/26 14:25:17 2026-12-23 14:25:17 install base-files:amd64 <none> 12.4\r\n"},
};

TEST(LogFormat, EachFixtureIsDetectedAndConverted) {
    for (const FixtureCase& c : Fixtures) {
        // The cases share the same assertions, so the trace is what tells which file failed.
        SCOPED_TRACE(c.file);
        const auto result = testing::convert_in_memory({fixture(c.file)});
        // An assertion that ends the test, because the next line reads through this pointer.
        ASSERT_NE(result.stats[0].format, nullptr);
        EXPECT_EQ(result.stats[0].format->name, c.format);
        EXPECT_EQ(result.output, c.output);
    }
}

// Guards the order of the table. Each example is offered to the whole list, so a format placed too
// early that also reads another's example fails here. The epoch-ms example, for one, must not be
// claimed by epoch.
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
    // A pointer and a length of one: the list holds iso8601 alone, borrowed from the built-in
    // table.
    setup.formats = {iso, 1};
    const auto result = testing::convert_in_memory({fixture("syslog.log")}, setup);
    // With syslog left out of the list no line is recognised, so the file counts as unknown and
    // nothing is written.
    EXPECT_TRUE(result.stats[0].unknown_format);
    EXPECT_EQ(result.output, "");
}

TEST(LogFormat, TimeFormatReadsAnyLayout) {
    // A named vector, not a temporary, keeps the format alive until the conversion has run. The
    // brackets in the pattern are plain text that the line must contain.
    const std::vector<LogFormat> custom = {custom_format("[%d.%m.%Y %H:%M:%S]")};
    testing::ConversionSetup setup;
    setup.formats = custom;
    const auto result = testing::convert_in_memory({"[23.12.2026 08:09:10] boot\n"}, setup);
    // The time is put in front and the line itself is kept whole; its LF comes out as CR LF.
    EXPECT_EQ(result.output, "12/23/26 08:09:10 [23.12.2026 08:09:10] boot\r\n");
}

// Covers conversions that need arithmetic or a default. 01:02:03 PM becomes 13:02:03, 12:30 am
// becomes 00:30, and a pattern without seconds gives :00. Day 358 of 2026 is 24 December, as 334
// days come before that month; day 060 of 2024 is 29 February, 31 + 29, because the year is a leap
// year. 10:00 at +0530 is 04:30 in UTC.
TEST(LogFormat, TimeFormatConversions) {
    struct Case {
        const char* pattern;
        const char* line;
        const char* output;
    };
    const Case cases[] = {
        {"%a %b %e %I:%M:%S %p %Y", "Wed Dec  2 01:02:03 PM 2026 x",
         "12/02/26 13:02:03 Wed Dec  2 01:02:03 PM 2026 x"},
        {"%A %d %B %Y %I:%M %p", "Friday 25 December 2026 12:30 am x",
         "12/25/26 00:30:00 Friday 25 December 2026 12:30 am x"},
        {"%Y %j %H:%M:%S", "2026 358 10:00:00 x", "12/24/26 10:00:00 2026 358 10:00:00 x"},
        {"%Y %j %H:%M:%S", "2024 060 10:00:00 x", "02/29/24 10:00:00 2024 060 10:00:00 x"},
        {"%F %T %Z", "2026-12-23 10:00:00 GMT x", "12/23/26 10:00:00 2026-12-23 10:00:00 GMT x"},
        {"%F %T %Z", "2026-12-23 10:00:00 +0530 x",
         "12/23/26 04:30:00 2026-12-23 10:00:00 +0530 x"},
        {"[%s]", "[1798035916] x", "12/23/26 14:25:16 [1798035916] x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string why;
        // The pattern is checked before it is compiled, and the reason given in why is printed if
        // it is refused.
        EXPECT_TRUE(valid_time_pattern(c.pattern, why)) << why;
        const std::vector<LogFormat> custom = {custom_format(c.pattern)};
        testing::ConversionSetup setup;
        setup.formats = custom;
        EXPECT_EQ(testing::convert_in_memory({std::string(c.line) + "\n"}, setup).output,
                  std::string(c.output) + "\r\n");
    }
}

// Lines that look structured but give no usable time at the top level: cut short, nested, without
// a time field, with a value that is no time, wrapped in an array, or with bare words before the
// key.
TEST(LogFormat, StructuredLinesWithoutTheirTimeAreNotRecords) {
    const char* lines[] = {
        "{\"MESSAGE\":\"x\",\"__REALTIME_TIMESTAMP\":\"17980",            // cut short: not JSON
        "{\"MESSAGE\":{\"__REALTIME_TIMESTAMP\":\"1798035916123456\"}}",  // not at the top
        "{\"MESSAGE\":\"no time\"}",
        "{\"time\":\"yesterday\"}",
        "[{\"time\":\"2026-12-23T14:25:16Z\"}]",
        "level=info msg=\"no time\"",
        "just words ts=2026-12-23T14:25:16Z",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        ParsedTime time;
        const LogFormat* found = recognise_line(builtin_formats(), line, time);
        // Null is a pass, and so is a match by a plain text format; only the three structured
        // formats are ruled out. The null test comes first because the names are read through the
        // pointer.
        EXPECT_TRUE(!found || (found->name != "journal-json" && found->name != "json" &&
                               found->name != "logfmt"));
    }
}

// When nothing is recognised the statistics still hold the file's first line, without its line
// end.
TEST(LogFormat, UnknownFormatKeepsTheFirstLine) {
    const auto result = testing::convert_in_memory({"hello world\nno time here\n"});
    EXPECT_TRUE(result.stats[0].unknown_format);
    EXPECT_EQ(result.stats[0].first_line, "hello world");
}

TEST(LogFormat, DetectionLooksAtTheFirstThousandLinesOnly) {
    std::string lines;
    // 999 lines without a time put the syslog line at number 1000, the last one detection reads.
    for (int i = 0; i < 999; ++i) lines += "banner\n";
    const auto found = testing::convert_in_memory({lines + "Dec 23 15:25:16 host a: b\n"});
    EXPECT_EQ(found.stats[0].format->name, "syslog");
    // The banner lines before the first time do not count as records of their own.
    EXPECT_EQ(found.stats[0].records, 1u);
    // One more banner moves the same line to number 1001, past DetectionLines, and the format
    // stays unknown.
    const auto lost = testing::convert_in_memory({lines + "banner\nDec 23 15:25:16 host a: b\n"});
    EXPECT_TRUE(lost.stats[0].unknown_format);
}

}  // namespace
}  // namespace dayring::formats
