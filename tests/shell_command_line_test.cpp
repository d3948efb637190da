// The command line as a shell user writes it: --help and --version, and `-` naming standard
// input as the log. Every other command line is the program's own.
#include <gtest/gtest.h>

#include "png_picture.h"
#include "program_runner.h"

namespace dayring::testing {
namespace {

// Ends in CR LF, unlike the --help text, whose lines end in LF alone; the tests compare it with
// the whole output.
const std::string Usage = "Usage:  DAYRING  PC.LOG  DAYRING.INI\r\n";

TEST(ShellCommandLine, HelpAndVersionAsTheWholeLineAnswerAndEndWithZero) {
    const auto help = run_program({.arguments = {"--help"}, .keys = "xyz"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.errors, "");
    // rfind with position 0 can only match at the very start, so this checks a prefix and leaves
    // the rest of the help text free to change.
    EXPECT_EQ(help.output.rfind("Usage:  DAYRING  PC.LOG  DAYRING.INI\n\n", 0), 0u) << help.output;
    EXPECT_NE(help.output.find("DAYRING_DISPLAY"), std::string::npos);
    EXPECT_NE(help.output.find("man dayring, man dayring-log\n"), std::string::npos);
    // The companion and its subcommands, each as it is called.
    for (const char* subcommand :
         {"dayring-log convert ", "dayring-log check ", "dayring-log fit ", "dayring-log render "})
        EXPECT_NE(help.output.find(subcommand), std::string::npos) << subcommand;

    const auto version = run_program({.arguments = {"--version"}});
    EXPECT_EQ(version.status, 0);
    // Compared whole, so nothing may precede or follow the single version line.
    EXPECT_EQ(version.output, std::string("dayring ") + DAYRING_VERSION + "\n");
    EXPECT_EQ(version.errors, "");
}

// Near misses of the two options: another case, one dash, a trailing space. They show that the
// match is exact. A lone "-" belongs here too, because without a configuration name it does not
// start a run.
TEST(ShellCommandLine, OtherSingleWordsStillPrintTheUsageLineAlone) {
    for (const std::string word : {"-h", "--HELP", "--Version", "-help", "--help ", "-"}) {
        const auto run = run_program({.arguments = {word}});
        EXPECT_EQ(run.status, 0) << word;
        EXPECT_EQ(run.output, Usage) << word;
    }
}

// With a second word, --help loses its special meaning and is looked up as a file, so the run ends
// with the error report and status 255 instead of the help text.
TEST(ShellCommandLine, HelpFollowedByMoreWordsIsALogName) {
    const auto run = run_program({.arguments = {"--help", "day.ini"}});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(without_call_site(run.output), expected_report("File not found"));
}

TEST(ShellCommandLine, DashReadsTheLogFromStandardInputWhichGivesNoKeys) {
    const std::string log = "12/01/26 00:00 a\r\n12/02/26 06:00 b\r\n12/03/26 12:00 c\r\n";
    // Without a terminal there are no keys: with the pauses on, the first wait ends the run, as
    // an empty input does with the log named; with them off, every day is drawn.
    for (const std::string settings : {"RADIUS 50\r\n", "RADIUS 50\r\nENDDAYPAUSE 0\r\n"}) {
        // Both runs share this folder, hence their different snapshot names. The files are written
        // in upper case and named in lower case, so the test also relies on the program finding
        // them whatever the case.
        TempFolder folder;
        folder.write("DAY.INI", settings);
        folder.write("DAY.LOG", log);
        // The log takes up standard input, and detaching removes the controlling terminal, so the
        // result is the same whether the tests are started from a shell or not.
        const auto from_input = run_program({.arguments = {"-", "day.ini"},
                                             .keys = log,
                                             .folder = folder.path(),
                                             .environment = {{"DAYRING_SNAPSHOT", "input.png"}},
                                             .detach_terminal = true});
        EXPECT_EQ(from_input.status, 0) << settings;
        EXPECT_EQ(from_input.output, "");
        EXPECT_EQ(from_input.errors, "");
        // No keys are given, so standard input is an empty file and the first wait meets its end,
        // matching the run above.
        const auto from_file = run_program({.arguments = {"day.log", "day.ini"},
                                            .folder = folder.path(),
                                            .environment = {{"DAYRING_SNAPSHOT", "file.png"}}});
        EXPECT_EQ(from_file.status, 0);
        const auto input_picture = read_png_picture(folder.path() / "input.png");
        const auto file_picture = read_png_picture(folder.path() / "file.png");
        // Stops the test when either picture is missing, since the next line dereferences both.
        ASSERT_TRUE(input_picture && file_picture);
        EXPECT_EQ(input_picture->pixels, file_picture->pixels) << settings;
    }
}

// ENDDAYPAUSE is left out, so the pause after the first day is on. Were the log's bytes also taken
// as keys, they would answer that wait and the second day would appear.
TEST(ShellCommandLine, DashWithAPauseDrawsOnlyTheFirstDayBecauseTheLogIsNoKeySource) {
    TempFolder folder;
    folder.write("DAY.INI", "RADIUS 50\r\n");
    const std::string log = "12/01/26 00:00 a\r\n12/02/26 00:00 b\r\n";
    const auto run = run_program({.arguments = {"-", "day.ini"},
                                  .keys = log,
                                  .folder = folder.path(),
                                  .environment = {{"DAYRING_SNAPSHOT", "snap.png"}},
                                  .detach_terminal = true});
    EXPECT_EQ(run.status, 0);
    const auto picture = read_png_picture(folder.path() / "snap.png");
    ASSERT_TRUE(picture);
    // Midnight lies straight below the centre: with the centre at (160, 150) and RADIUS 50, the
    // dot is at (160, 200).
    EXPECT_EQ(picture->at(160, 150 + 50), 7);            // the first day's midnight dot
    // The second day's ring would sit 25 to the right and 14 down, which puts its midnight dot at
    // (185, 214); attribute 0 there means nothing was drawn.
    EXPECT_EQ(picture->at(160 + 25, 150 + 14 + 50), 0);  // the second day never drawn
}

// Standard input is open here but holds no bytes, because keys is left empty. The first read of
// the log therefore meets the end of the file, which is reported as a run-time error and not taken
// as a finished log.
TEST(ShellCommandLine, DashWithoutALogOnStandardInputIsAnEmptyLog) {
    TempFolder folder;
    folder.write("DAY.INI", "RADIUS 50\r\n");
    const auto run = run_program(
        {.arguments = {"-", "day.ini"}, .folder = folder.path(), .detach_terminal = true});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(without_call_site(run.output), expected_report("Input past end of file"));
}

}  // namespace
}  // namespace dayring::testing
