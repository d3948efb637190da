// End to end: the drawing program's picture of a converted syslog is the picture of the same
// records written by hand in the column layout.
#include <gtest/gtest.h>

#include <filesystem>

#include "logtool/tool_runner.h"
#include "tests/png_picture.h"
#include "tests/program_runner.h"

namespace dayring::testing {
namespace {

namespace fs = std::filesystem;

// Runs the drawing program inside the folder, so the log and dayring.ini are given by bare name.
// The snapshot is named after the log, which keeps the pictures of two logs in one folder apart. A
// bad status is only an EXPECT, since ASSERT cannot be used in a function that returns a value;
// the caller checks that a picture came back.
std::optional<PngPicture> picture_of(const TempFolder& folder, const std::string& log) {
    const fs::path snapshot = folder.path() / (log + ".png");
    ProgramInput input;
    input.arguments = {log, "dayring.ini"};
    input.folder = folder.path();
    input.environment = {{"DAYRING_DISPLAY", "none"}, {"DAYRING_SNAPSHOT", snapshot.string()}};
    const ProgramRun run = run_program(input);
    EXPECT_EQ(run.status, 0) << run.output;
    return read_png_picture(snapshot);
}

// Converts a syslog, draws it and a hand-written equivalent with the same configuration, and
// compares the two pictures.
TEST(ConvertedPicture, SyslogDrawsAsTheSameRecordsWrittenByHand) {
    TempFolder folder;
    folder.write("dayring.ini",
                 "ENDDAYPAUSE 0\r\nRADIUS 120\r\nRED Failed password\r\nBRGREEN Accepted\r\n");
    // Three days, a busy minute, a continuation line and single-digit days and hours.
    const fs::path syslog =
        folder.write("syslog",
                     "Dec  1 09:05:16 host sshd[812]: Accepted publickey for ann\n"
                     "Dec  1 09:05:40 host sshd[813]: Failed password for root\n"
                     "Dec  1 09:05:41 host sshd[813]: Failed password for root\n"
                     "Dec  1 23:59:59 host CRON[900]: (root) CMD (run-parts)\n"
                     "Dec  2 00:00:00 host kernel: oops\n"
                     "    continued trace\n"
                     "Dec  2 13:39:00 host sshd[7]: Accepted password for bob\n"
                     "Dec 10 07:07:07 host app: done\n");
    // The tool runs in the same folder, so pc.log lands where picture_of looks for it.
    const ToolRun converted =
        run_tool({{"convert", "-o", "pc.log", syslog.string()}, "", folder.path()});
    ASSERT_EQ(converted.status, 0) << converted.errors;
    // Eight syslog lines become seven records: the indented line is joined to the kernel record
    // with a single blank. The line ends are CR LF, as convert writes them.
    folder.write("hand.log",
                 "12/01/26 09:05:16 host sshd[812]: Accepted publickey for ann\r\n"
                 "12/01/26 09:05:40 host sshd[813]: Failed password for root\r\n"
                 "12/01/26 09:05:41 host sshd[813]: Failed password for root\r\n"
                 "12/01/26 23:59:59 host CRON[900]: (root) CMD (run-parts)\r\n"
                 "12/02/26 00:00:00 host kernel: oops continued trace\r\n"
                 "12/02/26 13:39:00 host sshd[7]: Accepted password for bob\r\n"
                 "12/10/26 07:07:07 host app: done\r\n");
    const auto from_converted = picture_of(folder, "pc.log");
    const auto by_hand = picture_of(folder, "hand.log");
    // Both must be present before they are dereferenced below.
    ASSERT_TRUE(from_converted && by_hand);
    EXPECT_EQ(from_converted->width, 640);
    EXPECT_TRUE(from_converted->pixels == by_hand->pixels);
    // Equal pixel values could still show different colours under another palette, so the palettes
    // are compared too.
    EXPECT_EQ(from_converted->palette, by_hand->palette);
    // Something was drawn: the ticks of both rules.
    EXPECT_GT(from_converted->count(4), 0u);
    // Each rule's colour is counted separately, so two equal pictures that lack the ticks of one
    // rule still fail.
    EXPECT_GT(from_converted->count(10), 0u);
}

}  // namespace
}  // namespace dayring::testing
