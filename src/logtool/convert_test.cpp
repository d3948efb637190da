// The convert command as a user runs it: real files, compressed files, zones, choosing and
// the messages and status of what goes wrong.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "logtool/tool_runner.h"
#include "tests/program_runner.h"

namespace dayring::testing {
namespace {

namespace fs = std::filesystem;

// Tests use this folder in two ways: they read sample bytes out of it, and convert() passes it as
// the folder to run in. A sample such as dpkg.log can therefore be named without a path, while a
// file made in a TempFolder must be given by its full path.
const fs::path Logs = fs::path(DAYRING_SOURCE_DIR) / "tests/logs";

// Binary mode keeps CR LF and compressed bytes exactly as they are on disk. A file that cannot be
// opened gives an empty string instead of an error, so a wrong name shows up only in the
// comparison that follows.
std::string file_bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Puts the subcommand in front of the arguments and runs the tool in Logs with nothing on standard
// input. Tests that need input text or relative names in their own folder call run_tool directly.
ToolRun convert(std::vector<std::string> arguments,
                std::vector<std::pair<std::string, std::string>> environment = {}) {
    arguments.insert(arguments.begin(), "convert");
    return run_tool({arguments, "", Logs, environment});
}

std::string rotated_lines(int from, int to) {
    std::string text;
    char line[96];
    for (int i = from; i <= to; ++i) {
        // A line with a two-digit number takes 64 characters, so the buffer has room to spare. A
        // longer text would be cut at 95 characters and lose its CR LF.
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
        // The name of the compression stands between the log format and the record count. The
        // search starts at the colon because the path before it changes with the temporary folder.
        EXPECT_NE(run.errors.find(std::string(": syslog, ") + kind + ", 20 records"),
                  std::string::npos);
    }
}

// Compressed files may be several streams put end to end, and the tool must go on to the next
// stream where the first one ends. Plain text after the data is the other case: it is reported and
// not read.
TEST(Convert, FollowingStreamsAreReadAndOtherBytesAfterTheDataAreSaid) {
    TempFolder folder;
    for (const char* name : {"rotated.log.gz", "rotated.log.bz2", "rotated.log.xz",
                             "rotated.log.zst", "rotated.log.lz4"}) {
        SCOPED_TRACE(name);
        const std::string stream = file_bytes(Logs / name);
        const fs::path twice = folder.write("twice", stream + stream);
        fs::last_write_time(twice, fs::file_time_type::clock::now());
        const ToolRun both = convert({twice.string()});
        EXPECT_EQ(both.status, 0) << both.errors;
        // The second copy starts again at 01:00 after the first has reached 20:00. The expected
        // text leaves it there, so a step back of nineteen hours is not sorted into the earlier
        // records.
        EXPECT_EQ(both.output, rotated_lines(1, 20) + rotated_lines(1, 20));

        // The added line would be a good syslog record on its own, yet it must not appear in the
        // output. The twenty records before it are still written, and the status is 1 to tell that
        // something was left.
        const fs::path trailed =
            folder.write("trailed", stream + "Dec 22 21:00:00 host app: after\n");
        fs::last_write_time(trailed, fs::file_time_type::clock::now());
        const ToolRun run = convert({trailed.string()});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, rotated_lines(1, 20));
        EXPECT_NE(run.errors.find(" data are not "), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find(" and were left; the records before are converted\n"),
                  std::string::npos)
            << run.errors;
    }
}

TEST(Convert, TruncatedCompressedFileGivesWhatWasReadAndOneLine) {
    // The damaged file is named first, so the run has to carry on past it to reach syslog.log.
    // Comparing the whole error text also shows that the cut gives one message and the second file
    // none.
    const ToolRun run = convert({"truncated.log.gz", "syslog.log"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors,
              "dayring-log: truncated.log.gz: the gzip data is cut short; the records before are "
              "converted\n");
    // The CR LF in the searched text shows that record 18 came out whole. Nothing is asked about
    // records 19 and 20, which may lie beyond the cut.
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

// The first line holds terminal control sequences, one that sets the window title and one that
// clears the screen. Printed raw, they would act on the user's terminal, so the message must show
// byte 1B as the four characters \x1B and byte 07 as \x07.
TEST(Convert, MessagesShowALogsBytesEscapedAndNameTheTimeFormatNoLineMatches) {
    TempFolder folder;
    const fs::path odd = folder.write("odd.log", "\x1b]0;owned\x07\x1b[2Jhello\nno time\n");
    const ToolRun unknown = convert({odd.string()});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.errors, "dayring-log: " + odd.string() +
                                  ": in no known log format (its first line: "
                                  "\"\\x1B]0;owned\\x07\\x1B[2Jhello\"); name one with --format or "
                                  "--time-format (dayring-log convert --list-formats)\n");
    // The pattern wants a bracketed time with the day first, and dpkg.log starts with the year.
    // Since the user has already named a format, the message quotes that pattern back instead of
    // suggesting the options.
    const ToolRun pattern = convert({"--time-format", "[%d.%m.%Y %H:%M:%S]", "dpkg.log"});
    EXPECT_EQ(pattern.status, 1);
    EXPECT_EQ(pattern.errors,
              "dayring-log: dpkg.log: no line matches the time format \"[%d.%m.%Y %H:%M:%S]\" (its "
              "first line: \"2026-12-23 14:25:16 startup archives unpack\")\n");
}

// The three wall times read 10:00, 03:00 and 03:30, but their instants are 01:00, 02:00 and 03:30
// UTC: Tokyo is nine hours ahead and Berlin one in December. The output follows the instants. The
// Z in offset.log wins over the zone given for that file, or its record would move to an earlier
// hour.
TEST(Convert, EachFileCanBeReadInAZoneOfItsOwn) {
    TempFolder folder;
    folder.write("tokyo.log", "2026-12-23 10:00:00 tokyo\n");
    folder.write("berlin.log", "2026-12-23 03:00:00 berlin\n");
    folder.write("offset.log", "2026-12-23T03:30:00Z offset\n");
    // A --tz with a file name sets how that file is read, and the one without a name sets the zone
    // of the output, ahead of the TZ variable. The run takes place in the temporary folder so that
    // the short names in --tz are the same as those in the file list.
    const ToolRun run = run_tool(
        {{"convert", "--tz", "tokyo.log=Asia/Tokyo", "--tz", "berlin.log=Europe/Berlin", "--tz",
          "offset.log=Asia/Tokyo", "--tz", "UTC", "tokyo.log", "berlin.log", "offset.log"},
         "",
         folder.path(),
         {{"TZ", "America/New_York"}}});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output,
              "12/23/26 01:00:00 2026-12-23 10:00:00 tokyo\r\n"
              "12/23/26 02:00:00 2026-12-23 03:00:00 berlin\r\n"
              "12/23/26 03:30:00 2026-12-23T03:30:00Z offset\r\n");
    // The three refusals are a zone for a file that is not among the inputs, a misspelt zone name,
    // and two zones without a file name. Each must end as a usage error before anything is
    // written.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--tz", "other.log=Asia/Tokyo", "tokyo.log"},
          {"--tz", "tokyo.log=Asia/Tokio", "tokyo.log"},
          {"--tz", "UTC", "--tz", "EST", "tokyo.log"}}) {
        std::vector<std::string> command = {"convert"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const ToolRun refused = run_tool({command, "", folder.path()});
        EXPECT_EQ(refused.status, 2) << arguments[1];
        EXPECT_EQ(refused.output, "");
    }
}

// The /c request is logged one second late, after midnight has passed. Left in place it would give
// the days 23 24 23 24, and the drawing would go back a day. The line dated 31 February is no
// record: it is joined to the one before and counted as an impossible date, which leaves 4 records
// from 5 lines.
TEST(Convert, LateLinesAcrossMidnightGiveOneDayEachAndTheSummaryCountsThem) {
    TempFolder folder;
    const fs::path log =
        folder.write("access.log",
                     "192.0.2.1 - - [23/Dec/2026:23:59:58 +0000] \"GET /a\" 200 1\n"
                     "192.0.2.2 - - [24/Dec/2026:00:00:00 +0000] \"GET /b\" 200 1\n"
                     "192.0.2.3 - - [23/Dec/2026:23:59:59 +0000] \"GET /c\" 200 1\n"
                     "192.0.2.4 - - [24/Dec/2026:00:00:01 +0000] \"GET /d\" 200 1\n"
                     "192.0.2.5 - - [31/Feb/2026:00:00:01 +0000] \"GET /e\" 200 1\n");
    const ToolRun run = convert({"--summary", log.string()});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, log.string() +
                              ": apache, 4 records, 2 days, 1 joined lines, 0 cut records, 1 "
                              "impossible dates, 1 records put in time order\n");
    std::string days;
    // The day is at offset 3 of the MM/DD/YY column. The last line must end with CR LF too: the
    // step past it then lands exactly on the size and ends the loop.
    for (size_t at = 0; at < run.output.size(); at = run.output.find("\r\n", at) + 2)
        days += run.output.substr(at + 3, 2) + " ";
    EXPECT_EQ(days, "23 23 24 24 ");
    // With reordering off the late record still does not count as a further day: the summary stays
    // at 2. The part about time order is left out altogether when no record was moved.
    const ToolRun kept = convert({"--summary", "--reorder", "0", log.string()});
    EXPECT_NE(kept.errors.find(", 2 days, "), std::string::npos) << kept.errors;
    EXPECT_EQ(kept.errors.find("time order"), std::string::npos);
}

TEST(Convert, UsageErrorsSayOneLineAndTheUsage) {
    // The zones written as paths, one absolute and one climbing with "..", have to end just as the
    // unknown name Mars/Olympus does. The pattern "%Y" is a time format that gives neither a date
    // nor a time of day.
    const std::vector<std::vector<std::string>> cases = {
        {"--format", "nosuch"},       {"--tz", "Mars/Olympus"},
        {"--since", "yesterday"},     {"--grep", "("},
        {"--per-minute", "3"},        {"--no-such-option"},
        {"--time-format", "%Y"},      {"--tz", "/etc/passwd"},
        {"--tz", "../../etc/passwd"}, {"--per-minute-matched", "3"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments[0]);
        const ToolRun run = convert(arguments);
        EXPECT_EQ(run.status, 2);
        // Searching backwards from position 0 can only match at the very start, so this asks
        // whether the text begins with the prefix. The usage must then start on a line of its own.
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
    // The iso8601.log record is at 14:25:16 UTC, so New York shows 09:25:16, Berlin 15:25:16 and
    // St John's, three and a half hours behind, 10:55:16. The dpkg.log time is 14:25:16 in Berlin,
    // hence 13:25:16 UTC and 22:25:16 in Tokyo: --tz moves the output but not the reading. POSIX
    // zone texts count westwards, so CET-1 is one hour ahead of UTC.
    const Case cases[] = {
        // An offset in the line is honoured whatever TZ says.
        {{"iso8601.log"}, "America/New_York", "12/23/26 09:25:16 "},
        {{"iso8601.log", "--utc"}, "America/New_York", "12/23/26 14:25:16 "},
        {{"iso8601.log", "--tz", "Europe/Berlin"}, "UTC", "12/23/26 15:25:16 "},
        // A time without an offset is read in TZ's zone.
        {{"dpkg.log", "--utc"}, "Europe/Berlin", "12/23/26 13:25:16 "},
        {{"dpkg.log", "--tz", "Asia/Tokyo"}, "Europe/Berlin", "12/23/26 22:25:16 "},
        {{"dpkg.log"}, "Europe/Berlin", "12/23/26 14:25:16 "},
        // A zone whose changes were at a minute past midnight, and a POSIX TZ text.
        {{"iso8601.log", "--tz", "America/St_Johns"}, "UTC", "12/23/26 10:55:16 "},
        {{"iso8601.log", "--tz", "CET-1CEST,M3.5.0,M10.5.0/3"}, "UTC", "12/23/26 15:25:16 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " TZ=" + c.tz);
        const ToolRun run = convert(c.arguments, {{"TZ", c.tz}});
        EXPECT_EQ(run.status, 0) << run.errors;
        // The date, a space, the time and a space make 18 characters, which leaves the log's own
        // text out of the comparison.
        EXPECT_EQ(run.output.substr(0, 18), c.first_line);
    }
}

// Berlin's clocks jump from 02:00 to 03:00 on 29 March 2026. The two local times look two hours
// apart but are one: 01:30 less one hour is 00:30 UTC, and 03:30 less two hours is 01:30 UTC. One
// fixed offset for the whole file would get one of them wrong.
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
    // Starting the backward search three characters before the end skips the final CR LF and finds
    // the one before it, which is where the last line begins. At 00:30 UTC on 25 October Berlin is
    // still on summer time, so the clock shows 02:30; the change comes at 01:00 UTC.
    EXPECT_EQ(back.output.substr(back.output.rfind("\r\n", back.output.size() - 3) + 2, 18),
              "10/25/26 02:30:00 ");
}

// These lines carry no year. With the file last changed on 2 January 2027, the January line
// belongs to 2027, while 31 December 2027 would still lie ahead, so the December line goes to
// 2026.
TEST(Convert, YearComesFromTheModificationTime) {
    TempFolder folder;
    const fs::path log =
        folder.write("syslog", "Dec 31 23:59:59 h a: old\nJan  1 00:00:01 h a: new\n");
    // 2027-01-02 12:00 UTC.
    const timespec times[2] = {{1798891200, 0}, {1798891200, 0}};
    // The call sets the access time and the modification time together. The test stops here on
    // failure because the expected years rest on this date.
    ASSERT_EQ(::utimensat(AT_FDCWD, log.c_str(), times, 0), 0);
    const ToolRun run = convert({log.string()});
    EXPECT_EQ(run.output,
              "12/31/26 23:59:59 Dec 31 23:59:59 h a: old\r\n01/01/27 00:00:01 Jan  1 00:00:01 h "
              "a: new\r\n");
}

// The compressed file ends at 20:00, the next covers 21:00 and 22:00, and the last has 23:00. They
// are named oldest first and do not overlap, so this checks that compressed and plain files join
// into one stream without a gap or a repeat.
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
    // Counts the entries of the folder: only pc.log may be there, so a helper file used while
    // writing must be gone by the end.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

// Opening the output for writing would empty the log before it was read. The cases reach the same
// file by its name, by a symbolic link on either side, by a hard link and through standard input,
// so comparing names is not enough: a hard link has another path and only shares the file itself.
TEST(Convert, OutputThatIsAnInputIsRefusedAndTheInputKept) {
    TempFolder folder;
    const std::string log = file_bytes(Logs / "dpkg.log");
    const fs::path input = folder.write("app.log", log);
    fs::create_symlink(input, folder.path() / "link.log");
    fs::create_hard_link(input, folder.path() / "hard.log");
    const std::string tool = DAYRING_LOG_PROGRAM;
    struct Case {
        const char* what;
        std::string command;
    };
    const Case cases[] = {
        {"the same name", tool + " convert -o app.log app.log"},
        {"a link to it", tool + " convert -o link.log app.log"},
        {"the input named through a link", tool + " convert -o app.log link.log"},
        {"a hard link", tool + " convert -o hard.log dpkg.log app.log"},
        {"standard input", tool + " convert -o app.log - < app.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The command goes through a shell so that "< app.log" makes the real file the standard
        // input, which text handed to run_tool would not do. The messages go to a file in the same
        // folder to be read back afterwards.
        const std::string command =
            "cd '" + folder.path().string() + "' && TZ=UTC " + c.command + " 2> errors.txt";
        // The value is a wait status, not an exit code, so it has to be checked for a normal end
        // before the code is taken out of it.
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(file_bytes(folder.path() / "errors.txt")
                      .find(": cannot be written: a file "
                            "this run reads\n"),
                  std::string::npos);
        // The refusal must leave the log byte for byte as it was, and must not have put a regular
        // file in the place of the link.
        EXPECT_EQ(file_bytes(input), log);
        EXPECT_TRUE(fs::is_symlink(folder.path() / "link.log"));
    }
}

// A new file moved over the link's name would turn latest.log into a regular file and leave the
// old text in pc.log. The link has to survive and its target has to start with the new records.
TEST(Convert, OutputThroughASymbolicLinkWritesItsTarget) {
    TempFolder folder;
    const fs::path target = folder.write("pc.log", "old\r\n");
    fs::create_symlink("pc.log", folder.path() / "latest.log");
    const ToolRun run = run_tool(
        {{"convert", "-o", "latest.log", "-"}, file_bytes(Logs / "dpkg.log"), folder.path()});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(fs::is_symlink(folder.path() / "latest.log"));
    EXPECT_EQ(file_bytes(target).substr(0, 18), "12/23/26 14:25:16 ");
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
    // A bound covers the whole unit it names. --until 2026-12-23 keeps all of that day and drops
    // midnight of the 24th, and 10:15 on both sides keeps the record at 10:15:59. The anchored
    // --exclude shows that patterns are tried on the log's own line, since an output line starts
    // with the month. In the last case --grep picks b and e, then --exclude takes e away.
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
        // The added columns take 18 characters and the log's own date and time with its space
        // another 20, so offset 38 is the letter that marks the record.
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
    // Seconds 0 to 3 of each minute are ordinary records and seconds 4 and 5 hold "disk error",
    // the text the RED rule in the configuration looks for.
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
    // --per-minute alone caps both groups: with 1, each minute loses three of four ordinary
    // records and one of two matched, which makes 6 and 2 over two minutes. --per-minute-matched
    // replaces the cap for the matched group, and given by itself it leaves the ordinary records
    // without a limit.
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
        // Offset 13 is the last digit of the minute and offset 16 the last digit of the second, so
        // a record at 10:01:04 becomes "14".
        for (size_t at = 0; at < run.output.size(); at = run.output.find('\n', at) + 1)
            kept += (kept.empty() ? "" : " ") + run.output.substr(at + 13, 1) +
                    run.output.substr(at + 16, 1);
        EXPECT_EQ(kept, c.kept);
        EXPECT_NE(run.errors.find(c.summary), std::string::npos) << run.errors;
    }
}

// One line is written for each file, in the order given. The compression is named only for the
// compressed file. Joined lines and cut records are shown even when they are 0, while impossible
// dates and reordering are left out when there were none.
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
    // The subcommand has a help of its own that lists its options, and asking for it is a success
    // on standard output, unlike the same usage after an error.
    const ToolRun run = run_tool({{"convert", "--help"}});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("--per-minute"), std::string::npos);
}

// A word that names no subcommand is named back, with the usage; no subcommand at all is told
// so.
TEST(Tool, AnUnknownSubcommandIsNamed) {
    const ToolRun unknown = run_tool({.arguments = {"frobnicate", "x.log"}});
    EXPECT_EQ(unknown.status, 2);
    // Only the start of the text is compared, so the rest of the usage may change freely. A change
    // to the set of subcommands has to be made in this message as well.
    EXPECT_EQ(unknown.errors.rfind("dayring-log: no subcommand \"frobnicate\": the subcommands "
                                   "are convert, check, fit and render\nusage: dayring-log convert",
                                   0),
              0u)
        << unknown.errors;
    // With no word to name back, the wording of the first line is left open. The line break before
    // "usage" still requires that some message comes first.
    const ToolRun none = run_tool({.arguments = {}});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.errors.find("\nusage: dayring-log convert"), std::string::npos);
}

}  // namespace
}  // namespace dayring::testing
