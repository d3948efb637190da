/*
 * Checks that command_tail joins arguments with a blank, skips leading blanks and keeps trailing
 * ones.
 */
#include "services/text.h"

#include <gtest/gtest.h>

#include "services/run_error.h"

namespace dayring {
namespace {

TEST(CommandTail, SkipsLeadingBlanksAndUpperCasesAToZ) {
    const char* args[] = {"  pc.log", "cfg.ini  "};
    EXPECT_EQ(command_tail(args), "PC.LOG CFG.INI  ");
}

}  // namespace
}  // namespace dayring
