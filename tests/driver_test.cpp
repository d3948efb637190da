// The program's start and end as a user meets them: the usage line, key waits fed from
// redirected input, the exit status.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace dayring::testing
