#include "driver/console.h"

#include <gtest/gtest.h>

#include "driver/error_report.h"
#include "platform/memory/memory_console_host.h"
#include "services/text/run_error.h"

namespace dayring {
namespace {

class TextScreen final : public ConsoleScreen {
  public:
    bool graphics = false;
    std::string drawn;
    int key_waits = 0;
    bool graphics_mode() const override { return graphics; }
    int16_t console_width() const override { return 80; }
    void draw_console_text(std::string_view bytes) override { drawn.append(bytes); }
    void key_wait_begins() override { ++key_waits; }
};

struct ConsoleFixture {
    ConsoleFixture(bool input_terminal, bool output_terminal)
        : host(input_terminal, output_terminal), console(host, screen) {
        console.prepare_run();
    }
    MemoryConsoleHost host;
    TextScreen screen;
    Console console;
};

TEST(PrintLine, RedirectedOutputGetsTheBytesAndCrLf) {
    ConsoleFixture f(false, false);
    f.console.print_line(Text(UsageLine));
    EXPECT_EQ(f.host.output, std::string(UsageLine) + "\r\n");
    EXPECT_EQ(UsageLine.size(), 36u);
}

TEST(PrintLine, FitRuleStartsANewLineOnlyWhenTheTextDoesNotFit) {
    // The usage line is 36 characters: from column 45 it ends exactly in column 80.
    for (const int column : {45, 46}) {
        ConsoleFixture f(false, true);
        f.console.write_system(std::string(column - 1, '.'));
        f.host.output.clear();
        f.console.print_line(Text(UsageLine));
        const std::string expected = column == 45 ? std::string(UsageLine) + "\r\n"
                                                  : "\r\n" + std::string(UsageLine) + "\r\n";
        EXPECT_EQ(f.host.output, expected) << "column " << column;
    }
}

TEST(PrintLine, TextFillingTheLineGivesOneLineBreak) {
    ConsoleFixture f(false, true);
    f.console.print_line(Text(std::string(80, 'y')));
    EXPECT_EQ(f.host.output, std::string(80, 'y') + "\r\n");
    f.host.output.clear();
    f.console.print_line(Text(std::string(81, 'z')));
    EXPECT_EQ(f.host.output, std::string(80, 'z') + "\r\nz\r\n");
}

TEST(PrintLine, ScreenConsoleShowsCodePageGlyphs) {
    ConsoleFixture f(false, true);
    f.console.print_line(Text("\x81"));
    EXPECT_EQ(f.host.output, "\xC3\xBC\r\n");  // u with diaeresis
}

TEST(Keys, RedirectedInputGivesOneByteAKeyAndItsEndEndsTheProgram) {
    ConsoleFixture f(false, false);
    f.host.input = std::string("a\0", 2);
    EXPECT_EQ(f.console.poll_key(), "a");
    f.console.wait_for_key();
    EXPECT_THROW(f.console.wait_for_key(), ProgramEnd);
}

TEST(Keys, TerminalKeysAreDecodedAndWaitsConsumeOneEach) {
    ConsoleFixture f(true, true);
    f.host.input_closed = false;
    EXPECT_EQ(f.console.poll_key(), "");
    f.host.input = "x\x1B[A\x03";
    f.console.wait_for_key();
    EXPECT_EQ(f.screen.key_waits, 1);
    EXPECT_EQ(f.console.poll_key(), std::string("\0H", 2));
    EXPECT_EQ(f.console.poll_key(), "\x03");
    EXPECT_EQ(f.console.poll_key(), "");
}

TEST(Keys, DiscardDropsTypedAheadKeys) {
    ConsoleFixture f(true, true);
    f.host.input_closed = false;
    f.host.input = "abc";
    f.console.discard_waiting_keys();
    EXPECT_EQ(f.console.poll_key(), "");
}

TEST(SystemOutput, DrawnOnThePictureWhileAGraphicsModeShows) {
    ConsoleFixture f(true, true);
    f.screen.graphics = true;
    f.console.write_system("\r\nOverflow");
    EXPECT_EQ(f.screen.drawn, "\r\nOverflow");
    EXPECT_EQ(f.host.output, "\r\nOverflow");
}

TEST(SystemOutput, RedirectedOutputIsNotDrawn) {
    ConsoleFixture f(true, false);
    f.screen.graphics = true;
    f.console.write_system("\r\nOverflow");
    EXPECT_EQ(f.screen.drawn, "");
    EXPECT_EQ(f.host.output, "\r\nOverflow");
}

TEST(ErrorReport, BytesOfTheReport) {
    EXPECT_EQ(error_report(53, {0x1F3A, 0x0147}),
              "\r\nFile not found in module DAYRING  at address 1F3A:0147\r\n");
    EXPECT_EQ(error_report(5, {0x40, 0xABC}),
              "\r\nIllegal function call in module DAYRING  at address 0040:0ABC\r\n");
    for (uint16_t unlisted : {1, 8, 300}) EXPECT_EQ(error_message(unlisted), "Unprintable error");
}

TEST(ErrorReport, CallSitesDifferByPlace) {
    const auto here = call_site_of(std::source_location::current());
    const auto there = call_site_of(std::source_location::current());
    EXPECT_EQ(here.area, there.area);
    EXPECT_NE(here.offset, there.offset);
}

}  // namespace
}  // namespace dayring
