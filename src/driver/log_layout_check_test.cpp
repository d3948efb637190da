/*
 * Runs a fresh LogLayoutCheck through each row of a table. A row's pieces go to delivered in
 * order, settle follows when the row stands for a stalled log, and take_hint is then compared with
 * the start of the expected text. Rows that must stay silent matter as much as the others: they
 * keep a log with any carriage return in the window, or with no line end at all, from drawing a
 * hint.
 */
#include "driver/log_layout_check.h"

#include <gtest/gtest.h>

#include <vector>

namespace dayring {
namespace {

struct Case {
    const char* what;
    std::vector<std::string> deliveries;  // "" is the end of the log
    bool settle = false;                  // the log stalls after the deliveries
    std::string hint_start;               // empty: no hint
};

TEST(LogLayoutCheck, HintsExactlyForLineFeedsWithoutCarriageReturnsAndCompressedData) {
    const std::string lf_line = "12/01/26 00:00 ok\n";
    const std::string crlf_line = "12/01/26 00:00 ok\r\n";
    const std::string many_lf = [&] {
        // Whole lines of 18 bytes are added until the window is full: 3641 of them make 65538
        // bytes, two more than Window.
        std::string bytes;
        while (bytes.size() < LogLayoutCheck::Window) bytes += lf_line;
        return bytes;
    }();
    // The gzip, xz and zstd rows state their length because a string made from a bare literal
    // stops at its first zero byte: the eight gzip bytes would shrink to three. The xz literal is
    // split after \xFD since the 7 that follows would be read as another hex digit.
    const Case cases[] = {
        {"column layout", {crlf_line + crlf_line, ""}, false, ""},
        {"bare CR line ends", {"12/01/26 00:00 ok\r", ""}, false, ""},
        {"LF alone, whole log",
         {lf_line + lf_line, ""},
         false,
         "dayring: PC.LOG has lines ending in LF"},
        {"LF alone, a window's worth", {many_lf}, false, "dayring: PC.LOG has lines ending in LF"},
        {"CR only after the window",
         {many_lf + crlf_line, ""},
         false,
         "dayring: PC.LOG has lines ending in LF"},
        {"LF alone, then a stall", {lf_line}, true, "dayring: PC.LOG has lines ending in LF"},
        {"CR arriving in a later piece", {"12/01/26 00:00 ok", "\r\n", ""}, false, ""},
        {"no line end at all", {"12/01/26 00:00 ok", ""}, false, ""},
        {"gzip",
         {std::string("\x1F\x8B\x08\x00\x00\x00\r\n", 8), ""},
         false,
         "dayring: PC.LOG starts with gzip data"},
        {"xz",
         {std::string("\xFD"
                      "7zXZ\0\n",
                      7),
          ""},
         false,
         "dayring: PC.LOG starts with xz data"},
        {"gzip signature split over pieces",
         {"\x1F", "\x8B\x08\x00\x00\x00\x00", ""},
         false,
         "dayring: PC.LOG starts with gzip data"},
        {"zstd",
         {std::string("\x28\xB5\x2F\xFD\x00\x00", 6)},
         false,
         "dayring: PC.LOG starts with zstd data"},
        {"an empty log", {""}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogLayoutCheck check("PC.LOG");
        for (const auto& bytes : c.deliveries) check.delivered(bytes);
        if (c.settle) check.settle();
        const auto hint = check.take_hint();
        if (c.hint_start.empty()) {
            EXPECT_FALSE(hint) << *hint;
        } else {
            // Leaves the test when there is no hint, as the lines below read through it.
            ASSERT_TRUE(hint);
            // rfind from position 0 can match only at the very start of the hint.
            EXPECT_EQ(hint->rfind(c.hint_start, 0), 0u) << *hint;
            EXPECT_NE(hint->find("dayring-log convert"), std::string::npos);
            EXPECT_NE(hint->find("dayring-log check"), std::string::npos);
            EXPECT_FALSE(check.take_hint());  // given once
        }
    }
}

}  // namespace
}  // namespace dayring
