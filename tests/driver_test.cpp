// The program's start and end as a user meets them: the usage line, key waits fed from
// redirected input, the exit status.
#include <gtest/gtest.h>

#include "png_picture.h"
#include "program_runner.h"

namespace dayring::testing {
namespace {

const std::string Usage = "Usage:  DAYRING  PC.LOG  DAYRING.INI\r\n";

TEST(Usage, PrintedWithoutAConfigurationName) {
    const std::vector<std::vector<std::string>> command_lines = {
        {}, {"pc.log"}, {"PC.LOG "}, {"   "}};
    for (const auto& arguments : command_lines) {
        const auto run = run_program({.arguments = arguments});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, Usage) << arguments.size();
        EXPECT_EQ(run.errors, "");
    }
}

TEST(Usage, NotDrawnAndNoKeyWaitedFor) {
    // Keys waiting on standard input are left alone by the usage path.
    const auto run = run_program({.arguments = {"a.log"}, .keys = "xyz"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, Usage);
}

TEST(Usage, ClosedStandardInputAndOutputDoNotMatter) {
    const auto run = run_program({.arguments = {"a.log"}, .close_input = true});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, Usage);
}

TEST(KeyWaits, RedirectedInputOfTwoBytesPassesTwoWaitsAndItsEndEndsTheRun) {
    // Four days: pauses before days 2, 3 and 4. The third pause meets the end of the input.
    TempFolder folder;
    folder.write("DAY.INI", "RADIUS 50\r\n");
    folder.write("DAY.LOG",
                 "12/01/26 00:00 a\r\n12/02/26 00:00 b\r\n12/03/26 00:00 c\r\n"
                 "12/04/26 00:00 d\r\n");
    const auto run = run_program({.arguments = {"day.log", "day.ini"},
                                  .keys = "ab",
                                  .folder = folder.path(),
                                  .environment = {{"DAYRING_SNAPSHOT", "snap.png"}}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "");
    // The snapshot of the last wait begun shows the third day's dot but not the fourth's.
    const auto picture = read_png_picture(folder.path() / "snap.png");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->at(160 + 2 * 25, 150 + 2 * 14 + 50), 7);
    EXPECT_EQ(picture->at(160 + 3 * 25, 150 + 3 * 14 + 50), 0);
}

}  // namespace
}  // namespace dayring::testing
