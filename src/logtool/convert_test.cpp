// The convert command as a user runs it: real files, compressed files, zones, choosing and
// the messages and status of what goes wrong.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "logtool/tool_runner.h"
#include "tests/program_runner.h"

namespace dayring::testing {
namespace {

namespace fs = std::filesystem;

const fs::path Logs = fs::path(DAYRING_SOURCE_DIR) / "tests/logs";

std::string file_bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

ToolRun convert(std::vector<std::string> arguments,
                std::vector<std::pair<std::string, std::string>> environment = {}) {
    arguments.insert(arguments.begin(), "convert");
    return run_tool({arguments, "", Logs, environment});
}

std::string rotated_lines(int from, int to) {
    std::string text;
    char line[96];
    for (int i = from; i <= to; ++i) {
        std::snprintf(line, sizeof line,
                      "12/22/26 %02d:00:00 Dec 22 %02d:00:00 host app[1]: rotated line %d\r\n", i,
                      i, i);
        text += line;
    }
    return text;
}

TEST(Convert, EveryCompressionIsRecognisedByItsContent) {
    TempFolder folder;
    const std::pair<const char*, const char*> files[] = {{"rotated.log.gz", "gzip"},
                                                         {"rotated.log.bz2", "bzip2"},
                                                         {"rotated.log.xz", "xz"},
                                                         {"rotated.log.zst", "zstd"},
                                                         {"rotated.log.lz4", "lz4"}};
    for (const auto& [name, kind] : files) {
        SCOPED_TRACE(name);
        // Named without its ending: the content decides.
        const fs::path copy = folder.write("plain-name", file_bytes(Logs / name));
        fs::last_write_time(copy, fs::file_time_type::clock::now());
        const ToolRun run = convert({copy.string(), "--summary"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, rotated_lines(1, 20));
        EXPECT_NE(run.errors.find(std::string(": syslog, ") + kind + ", 20 records"),
                  std::string::npos);
    }
}

TEST(Convert, TruncatedCompressedFileGivesWhatWasReadAndOneLine) {
    const ToolRun run = convert({"truncated.log.gz", "syslog.log"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors,
              "dayring-log: truncated.log.gz: the gzip data is cut short; the records before are "
              "converted\n");
    EXPECT_NE(run.output.find("rotated line 18\r\n"), std::string::npos);
    EXPECT_NE(run.output.find("Accepted publickey for ann\r\n"), std::string::npos);
}

TEST(Convert, UnreadableAndUnknownFilesAreNamedAndTheRestConverted) {
    TempFolder folder;
    const fs::path odd = folder.write("odd.log", "hello there\nno time\n");
    const ToolRun run = convert({"missing.log", odd.string(), "dpkg.log"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors,
              "dayring-log: missing.log: cannot be read: No such file or directory\n"
              "dayring-log: " +
                  odd.string() +
                  ": in no known log format (its first line: \"hello there\"); name one with "
                  "--format or --time-format (dayring-log convert --list-formats)\n");
    EXPECT_EQ(run.output,
              "12/23/26 14:25:16 2026-12-23 14:25:16 startup archives unpack\r\n"
              "12/23/26 14:25:17 2026-12-23 14:25:17 install base-files:amd64 <none> 12.4\r\n");
}

TEST(Convert, UsageErrorsSayOneLineAndTheUsage) {
    const std::vector<std::vector<std::string>> cases = {
        {"--format", "nosuch"},  {"--tz", "Mars/Olympus"},      {"--since", "yesterday"},
        {"--grep", "("},         {"--per-minute", "3"},         {"--no-such-option"},
        {"--time-format", "%Y"}, {"--per-minute-matched", "3"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments[0]);
        const ToolRun run = convert(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.errors.rfind("dayring-log: ", 0), 0u);
        EXPECT_NE(run.errors.find("\nusage: dayring-log convert"), std::string::npos);
        EXPECT_EQ(run.output, "");
    }
}

TEST(Convert, ZonesOffsetsAndTz) {
    struct Case {
        std::vector<std::string> arguments;
        const char* tz;
        const char* first_line;
    };
    const Case cases[] = {
        // An offset in the line is honoured whatever TZ says.
        {{"iso8601.log"}, "America/New_York", "12/23/26 09:25:16 "},
        {{"iso8601.log", "--utc"}, "America/New_York", "12/23/26 14:25:16 "},
        {{"iso8601.log", "--tz", "Europe/Berlin"}, "UTC", "12/23/26 15:25:16 "},
        // A time without an offset is read in TZ's zone.
        {{"dpkg.log", "--utc"}, "Europe/Berlin", "12/23/26 13:25:16 "},
        {{"dpkg.log", "--tz", "Asia/Tokyo"}, "Europe/Berlin", "12/23/26 22:25:16 "},
        {{"dpkg.log"}, "Europe/Berlin", "12/23/26 14:25:16 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " TZ=" + c.tz);
        const ToolRun run = convert(c.arguments, {{"TZ", c.tz}});
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.output.substr(0, 18), c.first_line);
    }
}

TEST(Convert, SummerTimeIsTheZoneOfEachRecord) {
    TempFolder folder;
    const fs::path log = folder.write(
        "dst.log",
        "2026-03-29 01:30:00 before\n2026-03-29 03:30:00 after\n2026-10-25T00:30:00Z x\n");
    const ToolRun run = convert({log.string(), "--utc"}, {{"TZ", "Europe/Berlin"}});
    EXPECT_EQ(run.output,
              "03/29/26 00:30:00 2026-03-29 01:30:00 before\r\n"
              "03/29/26 01:30:00 2026-03-29 03:30:00 after\r\n"
              "10/25/26 00:30:00 2026-10-25T00:30:00Z x\r\n");
    const ToolRun back = convert({log.string()}, {{"TZ", "Europe/Berlin"}});
    EXPECT_EQ(back.output.substr(back.output.rfind("\r\n", back.output.size() - 3) + 2, 18),
              "10/25/26 02:30:00 ");
}

TEST(Convert, YearComesFromTheModificationTime) {
    TempFolder folder;
    const fs::path log =
        folder.write("syslog", "Dec 31 23:59:59 h a: old\nJan  1 00:00:01 h a: new\n");
    // 2027-01-02 12:00 UTC.
    const timespec times[2] = {{1798891200, 0}, {1798891200, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, log.c_str(), times, 0), 0);
    const ToolRun run = convert({log.string()});
    EXPECT_EQ(run.output,
              "12/31/26 23:59:59 Dec 31 23:59:59 h a: old\r\n01/01/27 00:00:01 Jan  1 00:00:01 h "
              "a: new\r\n");
}

TEST(Convert, ThreeRotatedFilesMergeIntoOneRun) {
    TempFolder folder;
    const std::string two = file_bytes(Logs / "rotated.log.gz");  // Dec 22 01:00 .. 20:00
    folder.write("syslog.2.gz", two);
    folder.write("syslog.1",
                 "Dec 22 21:00:00 host app[1]: one\nDec 22 22:00:00 host app[1]: two\n");
    folder.write("syslog", "Dec 22 23:00:00 host app[1]: now\n");
    const ToolRun run =
        run_tool({{"convert", "syslog.2.gz", "syslog.1", "syslog"}, "", folder.path()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, rotated_lines(1, 20) +
                              "12/22/26 21:00:00 Dec 22 21:00:00 host app[1]: one\r\n"
                              "12/22/26 22:00:00 Dec 22 22:00:00 host app[1]: two\r\n"
                              "12/22/26 23:00:00 Dec 22 23:00:00 host app[1]: now\r\n");
}

TEST(Convert, OutputFileIsWrittenWholeAndStandardInputRead) {
    TempFolder folder;
    const ToolRun run =
        run_tool({{"convert", "-o", "pc.log", "-"}, file_bytes(Logs / "dpkg.log"), folder.path()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(file_bytes(folder.path() / "pc.log"),
              "12/23/26 14:25:16 2026-12-23 14:25:16 startup archives unpack\r\n"
              "12/23/26 14:25:17 2026-12-23 14:25:17 install base-files:amd64 <none> 12.4\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(Convert, SinceUntilGrepAndExclude) {
    TempFolder folder;
    const fs::path log = folder.write("app.log",
                                      "2026-12-22 23:59:59 a late\n2026-12-23 00:00:00 b first\n"
                                      "2026-12-23 10:15:59 c error disk\n2026-12-23 10:16:00 d ok\n"
                                      "2026-12-24 00:00:00 e next day\n");
    struct Case {
        std::vector<std::string> arguments;
        std::string letters;
    };
    const Case cases[] = {
        {{"--since", "2026-12-23"}, "bcde"},
        {{"--until", "2026-12-23"}, "abcd"},
        {{"--since", "2026-12-23 10:15", "--until", "2026-12-23 10:15"}, "c"},
        {{"--since", "2026-12-23T10:15:59", "--until", "2026-12-23 10:16:00"}, "cd"},
        {{"--grep", "err(or)? \\w+"}, "c"},
        {{"--exclude", "^2026-12-2[34]"}, "a"},
        {{"--grep", "day|first", "--exclude", "next"}, "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back(log.string());
        const ToolRun run = convert(arguments);
        std::string letters;
        for (size_t at = 0; at < run.output.size(); at = run.output.find('\n', at) + 1)
            letters += run.output[at + 38];
        EXPECT_EQ(letters, c.letters);
    }
}

// Two minutes of six records, the last two of each a rule matches. The caps keep the first
// records of each minute, matched and others counted apart; the summary counts what they left.
TEST(Convert, PerMinuteCapsOthersAndMatchedRecordsEachMinute) {
    TempFolder folder;
    std::string lines;
    for (int minute = 0; minute < 2; ++minute)
        for (int i = 0; i < 6; ++i)
            lines += "2026-12-23 10:0" + std::to_string(minute) + ":0" + std::to_string(i) +
                     (i == 4 || i == 5 ? " disk error\n" : " fine\n");
    const fs::path log = folder.write("busy.log", lines);
    const fs::path config = folder.write("dayring.ini", "ENDDAYPAUSE 0\r\nRED disk error\r\n");
    struct Case {
        std::vector<std::string> caps;
        const char* kept;  // minute and second of each record written
        const char* summary;
    };
    const Case cases[] = {
        {{"--per-minute", "2"},
         "00 01 04 05 10 11 14 15",
         "per minute: 4 records and 0 records a rule matches left out\n"},
        {{"--per-minute", "1"},
         "00 04 10 14",
         "per minute: 6 records and 2 records a rule matches left out\n"},
        {{"--per-minute", "1", "--per-minute-matched", "2"},
         "00 04 05 10 14 15",
         "per minute: 6 records and 0 records a rule matches left out\n"},
        {{"--per-minute-matched", "1"},
         "00 01 02 03 04 10 11 12 13 14",
         "per minute: 0 records and 2 records a rule matches left out\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kept);
        std::vector<std::string> arguments = c.caps;
        for (const std::string& more :
             {std::string("--summary"), std::string("--rules"), config.string(), log.string()})
            arguments.push_back(more);
        const ToolRun run = convert(arguments);
        EXPECT_EQ(run.status, 0) << run.errors;
        std::string kept;
        for (size_t at = 0; at < run.output.size(); at = run.output.find('\n', at) + 1)
            kept += (kept.empty() ? "" : " ") + run.output.substr(at + 13, 1) +
                    run.output.substr(at + 16, 1);
        EXPECT_EQ(kept, c.kept);
        EXPECT_NE(run.errors.find(c.summary), std::string::npos) << run.errors;
    }
}

TEST(Convert, SummaryNamesFormatRecordsDaysJoinedAndCut) {
    const ToolRun run = convert({"--summary", "journal_short.log", "rotated.log.xz"});
    EXPECT_EQ(run.errors,
              "journal_short.log: syslog, 2 records, 1 days, 1 joined lines, 0 cut records\n"
              "rotated.log.xz: syslog, xz, 20 records, 1 days, 0 joined lines, 0 cut records\n");
}

TEST(Convert, HelpAndVersion) {
    for (const char* option : {"--help", "--version"}) {
        const ToolRun run = run_tool({{option}});
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.output.find("dayring-log"), std::string::npos);
    }
    const ToolRun run = run_tool({{"convert", "--help"}});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("--per-minute"), std::string::npos);
}

// A word that names no subcommand is named back, with the usage; no subcommand at all is told
// so.
TEST(Tool, AnUnknownSubcommandIsNamed) {
    const ToolRun unknown = run_tool({.arguments = {"frobnicate", "x.log"}});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.errors.rfind("dayring-log: no subcommand \"frobnicate\": the subcommands "
                                   "are convert, check and fit\nusage: dayring-log convert",
                                   0),
              0u)
        << unknown.errors;
    const ToolRun none = run_tool({.arguments = {}});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.errors.find("\nusage: dayring-log convert"), std::string::npos);
}

}  // namespace
}  // namespace dayring::testing
