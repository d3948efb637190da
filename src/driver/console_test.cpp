#include "driver/console.h"

#include <gtest/gtest.h>

#include <deque>

#include "driver/error_report.h"
#include "platform/memory/memory_streams.h"
#include "services/text/run_error.h"

namespace dayring {
namespace {

class TextScreen final : public ConsoleScreen {
  public:
    bool graphics = false;
    std::string drawn;
    int key_waits = 0;
    std::string hints;  // u: a wait went unanswered, a: its key came
    bool graphics_mode() const override { return graphics; }
    int16_t console_width() const override { return 80; }
    void draw_console_text(std::string_view bytes) override { drawn.append(bytes); }
    void key_wait_begins() override { ++key_waits; }
    void key_wait_unanswered() override { hints += 'u'; }
    void key_wait_answered() override { hints += 'a'; }
};

// The console keeps references to streams and screen, so both are declared before it and are built
// first. No display is passed, so shown_display() gives nullptr and waits go to the streams
// themselves.
struct ConsoleFixture {
    ConsoleFixture(bool input_terminal, bool output_terminal)
        : streams(input_terminal, output_terminal), console(streams, screen) {
        console.prepare_run();
    }
    MemoryStreams streams;
    TextScreen screen;
    Console console;
};

TEST(PrintLine, RedirectedOutputGetsTheBytesAndCrLf) {
    ConsoleFixture f(false, false);
    f.console.print_line(Text(UsageLine));
    EXPECT_EQ(f.streams.output, std::string(UsageLine) + "\r\n");
    // Pins the length that the columns of the next test rest on: 80 - 36 + 1 = 45 is the last
    // column from which the usage line still fits.
    EXPECT_EQ(UsageLine.size(), 36u);
}

TEST(PrintLine, FitRuleStartsANewLineOnlyWhenTheTextDoesNotFit) {
    // The usage line is 36 characters: from column 45 it ends exactly in column 80.
    for (const int column : {45, 46}) {
        ConsoleFixture f(false, true);
        // From column 1, column - 1 dots leave the cursor at the wanted column. At 46 there is
        // room for 80 - 45 = 35 characters, one too few, so print_line breaks the line first.
        f.console.write_system(std::string(column - 1, '.'));
        f.streams.output.clear();
        f.console.print_line(Text(UsageLine));
        const std::string expected = column == 45 ? std::string(UsageLine) + "\r\n"
                                                  : "\r\n" + std::string(UsageLine) + "\r\n";
        EXPECT_EQ(f.streams.output, expected) << "column " << column;
    }
}

TEST(PrintLine, TextFillingTheLineGivesOneLineBreak) {
    ConsoleFixture f(false, true);
    f.console.print_line(Text(std::string(80, 'y')));
    EXPECT_EQ(f.streams.output, std::string(80, 'y') + "\r\n");
    f.streams.output.clear();
    // After 80 characters the column count stands at 81, and the break comes only when another
    // character follows. The 81st z therefore starts a new line, while the 80 y above got just
    // their closing line end.
    f.console.print_line(Text(std::string(81, 'z')));
    EXPECT_EQ(f.streams.output, std::string(80, 'z') + "\r\nz\r\n");
}

TEST(PrintLine, ScreenConsoleShowsCodePageGlyphs) {
    ConsoleFixture f(false, true);
    f.console.print_line(Text("\x81"));
    EXPECT_EQ(f.streams.output, "\xC3\xBC\r\n");  // u with diaeresis
}

TEST(Keys, RedirectedInputGivesOneByteAKeyAndItsEndEndsTheProgram) {
    ConsoleFixture f(false, false);
    // The explicit length keeps the zero byte, which a plain literal would lose. It counts as a
    // key because the Text holding it is one character long, so the first wait returns and the
    // second meets the end of the input.
    f.streams.input = std::string("a\0", 2);
    EXPECT_EQ(f.console.poll_key(), "a");
    f.console.wait_for_key();
    EXPECT_THROW(f.console.wait_for_key(), ProgramEnd);
}

TEST(Keys, TerminalKeysAreDecodedAndWaitsConsumeOneEach) {
    ConsoleFixture f(true, true);
    // An open input with nothing typed must read as no bytes yet: terminal_keys ends the program
    // when the count is negative.
    f.streams.input_closed = false;
    EXPECT_EQ(f.console.poll_key(), "");
    // terminal_keys feeds the decoder until no input is left and then takes one key, so the wait
    // uses up only x. The cursor-up sequence stays in the decoder and comes out as one key of two
    // bytes, zero and H.
    f.streams.input = "x\x1B[A\x03";
    f.console.wait_for_key();
    EXPECT_EQ(f.screen.key_waits, 1);
    EXPECT_EQ(f.console.poll_key(), std::string("\0H", 2));
    EXPECT_EQ(f.console.poll_key(), "\x03");
    EXPECT_EQ(f.console.poll_key(), "");
}

// A wait that goes on without a key is told once, and then the key that answered it; a wait
// that a key answers at once, or before the time is up, tells nothing.
TEST(Keys, AWaitWithoutAKeyIsToldOnceAndItsAnswerToo) {
    struct Case {
        std::chrono::milliseconds after;
        int empty_waits;  // waits for input that bring nothing before the key comes
        const char* hints;
    };
    const Case cases[] = {
        {std::chrono::milliseconds(0), 5, "ua"},
        {std::chrono::milliseconds(0), 0, ""},
        {std::chrono::hours(1), 5, ""},
    };
    for (const auto& c : cases) {
        ConsoleFixture f(true, true);
        f.console.set_unanswered_after(c.after);
        f.streams.input_closed = false;
        int waits = 0;
        f.streams.on_wait = [&] {
            // With empty_waits at 5, the sixth wait brings the key. A limit of 0 ms has passed by
            // the end of the first wait, yet the hint is given once, since wait_for_key remembers
            // that it told the screen.
            if (++waits > c.empty_waits) f.streams.input = "k";
        };
        if (c.empty_waits == 0) f.streams.input = "k";
        f.console.wait_for_key();
        EXPECT_EQ(f.screen.hints, c.hints) << c.empty_waits;
        EXPECT_EQ(f.console.poll_key(), "");
    }
}

TEST(Keys, DiscardDropsTypedAheadKeys) {
    ConsoleFixture f(true, true);
    f.streams.input_closed = false;
    f.streams.input = "abc";
    f.console.discard_waiting_keys();
    EXPECT_EQ(f.console.poll_key(), "");
}

// A display for the console's waits: a window's queue of keys, or the terminal display; what
// each wait without a time limit brings is scripted (bytes typed on the terminal, or the log
// becoming readable).
class ScriptedDisplay final : public Display {
  public:
    ScriptedDisplay(MemoryStreams& streams, bool window) : streams_(streams), window_(window) {}
    std::deque<std::string> keys;
    std::deque<std::string> events;  // bytes typed, or "log": the log can be read
    int presents = 0;

    void open_mode(const Picture&) override {}
    void drawing_progress(const Picture&) override {}
    void present_now(const Picture&) override { ++presents; }
    void close() override {}
    bool uses_terminal() const override { return !window_; }
    bool offers_keys() const override { return window_; }
    bool poll_key(std::string& key) override {
        if (keys.empty()) return false;
        key = keys.front();
        keys.pop_front();
        return true;
    }
    // Only a wait without a time limit takes an event. The timed looks before_read makes first
    // find no log, so each scripted read runs through the grace period into the stall. Entry 0 is
    // the log and entry 1 the terminal, set after the event so that bytes just typed show in the
    // same wait. A script must finish with "log" or a third Ctrl-C in a row, or before_read would
    // loop for ever.
    void wait_for_input(std::span<WatchedInput> watched, int timeout_ms, bool) override {
        for (auto& input : watched) input.ready = false;
        if (timeout_ms < 0 && !events.empty()) {
            if (events.front() == "log")
                watched[0].ready = true;
            else
                streams_.input += events.front();
            events.pop_front();
        }
        if (watched.size() > 1) watched[1].ready = !streams_.input.empty();
    }

  private:
    MemoryStreams& streams_;
    bool window_;
};

class StallScreen final : public ConsoleScreen {
  public:
    int stalls = 0;
    // A text mode would send before_read to before_unshown_read, which waits on the real
    // descriptors and not through the scripted display.
    bool graphics_mode() const override { return true; }
    int16_t console_width() const override { return 80; }
    void draw_console_text(std::string_view) override {}
    void key_wait_begins() override {}
    void read_stalls() override { ++stalls; }
};

struct DisplayFixture {
    DisplayFixture(bool input_terminal, bool window)
        : streams(input_terminal, true),
          display(streams, window),
          console(streams, screen, [this] { return shown ? &display : nullptr; }) {
        console.prepare_run();
        streams.input_closed = !input_terminal;
    }
    MemoryStreams streams;
    StallScreen screen;
    ScriptedDisplay display;
    bool shown = true;
    Console console;
};

TEST(Keys, RedirectedInputAtItsEndLeavesTheWindowsKeys) {
    DisplayFixture f(false, true);
    f.streams.input = "a";
    f.display.keys = {"w"};
    EXPECT_EQ(f.console.poll_key(), "a");
    // With the one byte used up, the same call goes on to the window's queue and does not come
    // back empty first.
    EXPECT_EQ(f.console.poll_key(), "w");
    EXPECT_EQ(f.console.poll_key(), "");
    // Without the window the end of the input ends the run, as with the other displays.
    f.shown = false;
    EXPECT_THROW(f.console.wait_for_key(), ProgramEnd);
}

TEST(LogStall, ThePictureIsShownAndTypedKeysAreKept) {
    DisplayFixture f(true, false);
    f.display.events = {"\x03\x03", "log"};
    // The 5 is only a number here, as the scripted display never looks at descriptors. Two Ctrl-C
    // stay below the three that end the run, and the decoder keeps them as keys.
    f.console.before_read(5);
    EXPECT_EQ(f.screen.stalls, 1);
    EXPECT_EQ(f.console.poll_key(), "\x03");
    EXPECT_EQ(f.console.poll_key(), "\x03");
    EXPECT_EQ(f.console.poll_key(), "");
}

TEST(LogStall, ThreeCtrlCInARowFromTheTerminalEndTheRun) {
    struct Case {
        const char* what;
        bool input_terminal;
        bool window;
        std::deque<std::string> events;
        bool ends;
    };
    // The count lasts across reads: 2 after the first event, 3 after the second. An x sets it
    // back, giving 2, 0, 1. A window does not stop the terminal's bytes from being counted, but
    // redirected input is not read during a stall at all.
    const Case cases[] = {
        {"three in a row", true, false, {"\x03\x03", "\x03"}, true},
        {"another key between", true, false, {"\x03\x03x\x03", "log"}, false},
        {"typed in the terminal beside the window", true, true, {"\x03\x03\x03"}, true},
        {"standard input redirected", false, false, {"\x03\x03\x03", "log"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DisplayFixture f(c.input_terminal, c.window);
        f.display.events = c.events;
        if (c.ends)
            EXPECT_THROW(f.console.before_read(5), ProgramEnd);
        else
            EXPECT_NO_THROW(f.console.before_read(5));
    }
}

TEST(LogStall, AKeyWaitStartsTheCountAgain) {
    DisplayFixture f(true, false);
    f.display.events = {"\x03\x03", "log"};
    f.console.before_read(5);
    // Takes one of the two kept keys and sets the count to 0. Without that, the next Ctrl-C would
    // be the third and end the run.
    f.console.wait_for_key();
    f.display.events = {"\x03", "log"};
    EXPECT_NO_THROW(f.console.before_read(5));
}

TEST(SystemOutput, DrawnOnThePictureWhileAGraphicsModeShows) {
    ConsoleFixture f(true, true);
    f.screen.graphics = true;
    f.console.write_system("\r\nOverflow");
    EXPECT_EQ(f.screen.drawn, "\r\nOverflow");
    // The bytes reach the output as well because no display is shown; one that uses the terminal
    // would have them withheld until print_withheld.
    EXPECT_EQ(f.streams.output, "\r\nOverflow");
}

TEST(SystemOutput, RedirectedOutputIsNotDrawn) {
    ConsoleFixture f(true, false);
    f.screen.graphics = true;
    f.console.write_system("\r\nOverflow");
    EXPECT_EQ(f.screen.drawn, "");
    EXPECT_EQ(f.streams.output, "\r\nOverflow");
}

TEST(ErrorReport, BytesOfTheReport) {
    EXPECT_EQ(error_report(53, {0x1F3A, 0x0147}).view(),
              "\r\nFile not found in module DAYRING  at address 1F3A:0147\r\n");
    // Each half of the address is padded to four upper-case hex digits: 0x40 gives 0040 and 0xABC
    // gives 0ABC.
    EXPECT_EQ(error_report(5, {0x40, 0xABC}).view(),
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
