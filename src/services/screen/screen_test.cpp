/*
 * Checks the screen through its public calls. The first groups walk tables of adapter, mode and
 * colour, with a fresh Screen for each case, and compare what select_mode leaves behind. The later
 * ones attach a ScreenOutput, with a recording display, a failing one or none, and check when the
 * display is opened, fed and closed and when the snapshot file appears. Each ScreenOutput is
 * declared after its Screen, so that it is destroyed first and can still detach itself.
 */
#include "services/screen/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/memory/memory_streams.h"
#include "services/screen/drawing.h"
#include "services/screen/palette.h"
#include "services/screen/screen_output.h"
#include "services/text/run_error.h"
#include "tests/raised_error.h"
#include "tests/temp_folder.h"

namespace dayring {
namespace {

// Works although Screen cannot be copied, because the returned temporary is built directly in the
// caller's variable. The name must be a known one, since the optional is dereferenced unchecked.
Screen screen_on(const char* adapter) { return Screen(*display_caps_for(adapter)); }

// What the screen asked of its display, in order.
struct DisplayLog {
    std::vector<std::string> calls;
    int opened = 0;
};

// Holds the log by reference, because the output destroys the display on the return to text while
// the test still reads the calls.
class RecordingDisplay final : public Display {
  public:
    explicit RecordingDisplay(DisplayLog& log) : log_(log) {}
    void open_mode(const Picture& p) override {
        log_.calls.push_back("open " + std::to_string(p.width) + "x" + std::to_string(p.height));
    }
    void drawing_progress(const Picture&) override { log_.calls.push_back("progress"); }
    void present_now(const Picture&) override { log_.calls.push_back("present"); }
    void close() override { log_.calls.push_back("close"); }

  private:
    DisplayLog& log_;
};

TEST(SelectMode, LeavesTheModesSizeCentreAndDefaults) {
    struct Case {
        const char* adapter;
        int16_t mode;
        int16_t width, height, attributes;
        uint8_t foreground;
        int16_t columns, rows;
        Point centre;
    };
    // The centre is half of each size, so 720 x 348 gives (360, 174). Mode 9 appears twice because
    // a 64 KB display gives it 4 attributes in place of 16.
    const std::vector<Case> cases = {
        {"vga", 1, 320, 200, 4, 3, 40, 25, {160, 100}},
        {"vga", 2, 640, 200, 2, 1, 80, 25, {320, 100}},
        {"hercules", 3, 720, 348, 2, 1, 80, 25, {360, 174}},
        {"olivetti", 4, 640, 400, 2, 1, 80, 25, {320, 200}},
        {"vga", 7, 320, 200, 16, 15, 40, 25, {160, 100}},
        {"vga", 8, 640, 200, 16, 15, 80, 25, {320, 100}},
        {"vga", 9, 640, 350, 16, 15, 80, 25, {320, 175}},
        {"ega64", 9, 640, 350, 4, 3, 80, 25, {320, 175}},
        {"egamono", 10, 640, 350, 4, 3, 80, 25, {320, 175}},
        {"vga", 11, 640, 480, 2, 1, 80, 30, {320, 240}},
        {"vga", 12, 640, 480, 16, 15, 80, 30, {320, 240}},
        {"vga", 13, 320, 200, 256, 15, 40, 25, {160, 100}},
    };
    for (const Case& c : cases) {
        Screen screen = screen_on(c.adapter);
        screen.select_mode(c.mode);
        SCOPED_TRACE(std::string(c.adapter) + " mode " + std::to_string(c.mode));
        EXPECT_TRUE(screen.graphics_mode());
        EXPECT_EQ(screen.width(), c.width);
        EXPECT_EQ(screen.height(), c.height);
        EXPECT_EQ(screen.attributes(), c.attributes);
        EXPECT_EQ(screen.foreground(), c.foreground);
        EXPECT_EQ(screen.background(), 0);
        EXPECT_EQ(screen.console_width(), c.columns);
        EXPECT_EQ(screen.console_rows(), c.rows);
        EXPECT_EQ(screen.drawing_state().current_point, c.centre);
        EXPECT_EQ(screen.drawing_state().clip_rect,
                  (ClipRect{0, 0, static_cast<int16_t>(c.width - 1),
                            static_cast<int16_t>(c.height - 1)}));
        EXPECT_EQ(screen.active_page(), 0);
        EXPECT_EQ(screen.visible_page(), 0);
        EXPECT_EQ(screen.framebuffer().pixels().size(), static_cast<size_t>(c.width * c.height));
    }
}

TEST(SelectMode, AdaptersAdmitTheirModes) {
    const std::vector<std::pair<const char*, std::set<int>>> cases = {
        {"vga", {0, 1, 2, 7, 8, 9, 10, 11, 12, 13}},
        {"mcga", {0, 1, 2, 11, 13}},
        {"ega", {0, 1, 2, 7, 8, 9}},
        {"ega64", {0, 1, 2, 7, 8, 9}},
        {"egamono", {0, 10}},
        {"cga", {0, 1, 2}},
        {"hercules", {0, 3}},
        {"olivetti", {0, 1, 2, 4}},
        {"mono", {0}},
    };
    for (const auto& [adapter, admitted] : cases) {
        std::set<int> found;
        // Goes through every number that select_mode lets past its range check, so a mode admitted
        // by mistake shows up as well as a missing one.
        for (int mode = 0; mode <= 255; ++mode)
            if (admits_mode(*display_caps_for(adapter), static_cast<int16_t>(mode)))
                found.insert(mode);
        EXPECT_EQ(found, admitted) << adapter;
    }
    // Names match exactly: an unlisted one and a capitalised one both give nullopt.
    EXPECT_FALSE(display_caps_for("svga").has_value());
    EXPECT_FALSE(display_caps_for("VGA").has_value());
}

TEST(SelectMode, PagesFollowTheDisplaysMemory) {
    struct Case {
        const char* adapter;
        int16_t mode;
        int16_t pages;
    };
    // Mode 7 has 8 pages on vga but 2 on ega64, and mode 8 has 4 against 1, in step with the
    // memory. Mode 0 is already current when it is selected, so its 1 page is the screen's initial
    // value.
    const std::vector<Case> cases = {
        {"vga", 0, 1},   {"vga", 7, 8},      {"vga", 8, 4},      {"vga", 9, 2},
        {"vga", 10, 2},  {"vga", 12, 1},     {"vga", 13, 1},     {"ega64", 7, 2},
        {"ega64", 8, 1}, {"ega64", 9, 1},    {"hercules", 3, 2}, {"olivetti", 4, 1},
        {"cga", 1, 1},   {"egamono", 10, 2}, {"mcga", 13, 1},
    };
    for (const auto& c : cases) {
        Screen screen = screen_on(c.adapter);
        screen.select_mode(c.mode);
        EXPECT_EQ(screen.pages(), c.pages) << c.adapter << " " << c.mode;
    }
}

TEST(SelectMode, Mode9HasFourAttributesOn64Kb) {
    Screen small = screen_on("ega64");
    small.select_mode(9);
    EXPECT_EQ(small.attributes(), 4);
    EXPECT_EQ(small.foreground(), 3);
    EXPECT_EQ(small.resolve_attribute(200), 3);
    // The 64 KB row loads the four-colour palette, where attribute 1 is bright cyan; the 16-colour
    // row below has blue there.
    EXPECT_EQ(small.palette()[1], StandardColours[11]);
    Screen large = screen_on("ega");
    large.select_mode(9);
    EXPECT_EQ(large.attributes(), 16);
    EXPECT_EQ(large.foreground(), 15);
    EXPECT_EQ(large.palette()[1], StandardColours[1]);
}

TEST(SelectMode, RefusalsChangeNothingButTheUsedFlag) {
    // 5, 6, 14 and 255 are numbers the table does not list, 256, -1 and 32767 fail the range
    // check, and 3 and 4 are listed but belong to other displays.
    for (const int16_t mode : {5, 6, 14, 255, 256, -1, 32767, 3, 4}) {
        Screen screen = screen_on("vga");
        EXPECT_EQ(error_of([&] { screen.select_mode(mode); }), 5) << mode;
        EXPECT_TRUE(screen.used());
        EXPECT_EQ(screen.mode_number(), 0);
        EXPECT_FALSE(screen.graphics_mode());
    }
    Screen ega = screen_on("ega");
    ega.select_mode(9);
    plot_point(ega, 1, 1, 15);
    EXPECT_EQ(error_of([&] { ega.select_mode(12); }), 5);
    EXPECT_EQ(ega.mode_number(), 9);
    EXPECT_EQ(ega.framebuffer().at(1, 1), 15);
}

TEST(SelectMode, SameModeKeepsThePictureAndTheState) {
    Screen screen = screen_on("vga");
    screen.select_mode(0);
    EXPECT_FALSE(screen.graphics_mode());
    screen.select_mode(12);
    plot_point(screen, 5, 6, 14);
    screen.select_mode(12);
    EXPECT_EQ(screen.framebuffer().at(5, 6), 14);
    // The point left by plot_point survives; a real change of mode would have put it back at the
    // centre.
    EXPECT_EQ(screen.drawing_state().current_point, (Point{5, 6}));
    // A different mode brings a new framebuffer of zeros, so the old pixel is gone.
    screen.select_mode(13);
    EXPECT_EQ(screen.framebuffer().at(5, 6), 0);
}

TEST(SelectMode, TextModeRefusesDrawing) {
    Screen screen = screen_on("vga");
    screen.select_mode(0);
    EXPECT_TRUE(screen.used());
    // The text mode's framebuffer holds no pixels, so drawing has to be refused before it writes.
    EXPECT_EQ(error_of([&] { plot_point(screen, 0, 0, 1); }), 5);
}

TEST(Palettes, DefaultPalettesShowTheStandardColours) {
    struct Case {
        const char* adapter;
        int16_t mode;
        int16_t colour;
        Rgb6 shown;
    };
    // Each colour passes through resolve_attribute first: 16 in mode 12 is held at 15, and 256 in
    // mode 13 keeps its low byte, 0. Entry 104 is 32 + 24 * 3, the start of run 3, whose strongest
    // level is 28.
    const std::vector<Case> cases = {
        {"vga", 12, 14, {63, 63, 21}},    {"vga", 12, 16, {63, 63, 63}},
        {"vga", 13, 7, {42, 42, 42}},     {"vga", 13, 32, {0, 0, 63}},
        {"vga", 13, 44, {63, 63, 0}},     {"vga", 13, 248, {0, 0, 0}},
        {"vga", 13, 256, {0, 0, 0}},      {"vga", 13, 16, {0, 0, 0}},
        {"vga", 13, 31, {63, 63, 63}},    {"vga", 13, 104, {0, 0, 28}},
        {"vga", 1, 1, {21, 63, 63}},      {"vga", 1, 2, {63, 21, 63}},
        {"vga", 1, 9, {63, 63, 63}},      {"vga", 2, 256, {0, 0, 0}},
        {"vga", 11, 7, {63, 63, 63}},     {"ega64", 9, 7, {63, 63, 63}},
        {"ega64", 9, 1, {21, 63, 63}},    {"vga", 9, 1, {0, 0, 42}},
        {"egamono", 10, 1, {42, 42, 42}}, {"egamono", 10, 2, {63, 63, 63}},
    };
    for (const Case& c : cases) {
        Screen screen = screen_on(c.adapter);
        screen.select_mode(c.mode);
        EXPECT_EQ(screen.palette()[screen.resolve_attribute(c.colour)], c.shown)
            << c.adapter << " mode " << c.mode << " colour " << c.colour;
    }
}

TEST(Palettes, EveryHueRunWalksRoundTheWheel) {
    // Run 0 of the 256-colour palette at full intensity: blue, magenta, red, yellow, green, cyan.
    const std::vector<std::pair<int, Rgb6>> cases = {
        {32, {0, 0, 63}},    {36, {63, 0, 63}}, {40, {63, 0, 0}},  {44, {63, 63, 0}},
        {48, {0, 63, 0}},    {52, {0, 63, 63}}, {55, {0, 16, 63}}, {56, {31, 31, 63}},
        {247, {11, 12, 16}}, {255, {0, 0, 0}}};
    // Entry 55 is step 23 of run 0, where green takes level 24 - 23 = 1, which is 16. Entry 247 is
    // the last step of run 8, and 255 is one of the black entries after the runs.
    for (const auto& [entry, colour] : cases) EXPECT_EQ(VgaPalette[entry], colour) << entry;
}

TEST(ResolveAttribute, EachFamilyKeepsItsRange) {
    struct Case {
        int16_t mode;
        std::vector<std::pair<int16_t, uint8_t>> colours;
    };
    // Only the low byte counts: 259 is 3, 300 is 44 and -256 is 0, while -1 is 255 and so ends at
    // the top attribute of each family.
    const std::vector<Case> cases = {
        {1, {{0, 0}, {3, 3}, {4, 3}, {255, 3}, {-1, 3}, {256, 0}, {259, 3}}},
        {2, {{0, 0}, {1, 1}, {15, 1}, {256, 0}, {-256, 0}, {-1, 1}}},
        {10, {{2, 2}, {7, 3}}},
        {11, {{0, 0}, {200, 1}}},
        {12, {{15, 15}, {16, 15}, {-1, 15}, {512, 0}, {257, 1}}},
        {13, {{255, 255}, {-1, 255}, {256, 0}, {300, 44}}},
    };
    for (const Case& c : cases) {
        Screen screen = screen_on(c.mode == 10 ? "egamono" : "vga");
        screen.select_mode(c.mode);
        for (const auto& [colour, attribute] : c.colours)
            EXPECT_EQ(screen.resolve_attribute(colour), attribute)
                << "mode " << c.mode << " colour " << colour;
    }
}

TEST(ClearScreen, BlanksThePictureAndCentresTheCurrentPoint) {
    Screen screen = screen_on("vga");
    screen.select_mode(12);
    draw_line(screen, CoordArg::absolute(0, 0), CoordArg::absolute(639, 479), 9, Solid, 0);
    // Gives the clearing some text pixels to remove and a cursor to bring back to column 1.
    screen.console_write("ab");
    screen.clear_screen();
    for (uint8_t pixel : screen.framebuffer().pixels()) ASSERT_EQ(pixel, 0);
    EXPECT_EQ(screen.drawing_state().current_point, (Point{320, 240}));
    EXPECT_EQ(screen.text_grid().column, 1);
    EXPECT_EQ(screen.mode_number(), 12);
    screen.clear_screen();
    EXPECT_EQ(screen.drawing_state().current_point, (Point{320, 240}));
}

TEST(Display, OpensAtTheFirstGraphicsModeAndClosesAtTheStartMode) {
    DisplayLog log;
    Screen screen(*display_caps_for("vga"));
    // The factory's calls are counted apart from the display's own, since the display must be made
    // once and then reused for mode 13.
    ScreenOutput output(screen, [&] {
        ++log.opened;
        return std::make_unique<RecordingDisplay>(log);
    });
    screen.select_mode(0);
    EXPECT_EQ(log.opened, 0);
    screen.select_mode(12);
    screen.select_mode(13);
    output.key_wait_begins();
    screen.restore_start_mode();
    EXPECT_EQ(log.opened, 1);
    // Mode 13 opens on the same display without a close in between; only the return to text closes
    // it.
    EXPECT_EQ(log.calls,
              (std::vector<std::string>{"open 640x480", "open 320x200", "present", "close"}));
    EXPECT_FALSE(screen.graphics_mode());
    EXPECT_EQ(output.display(), nullptr);
    EXPECT_EQ(screen.console_width(), 80);
}

TEST(Display, DrawingGivesTheDisplayAChanceNowAndThen) {
    DisplayLog log;
    Screen screen(*display_caps_for("vga"));
    ScreenOutput output(screen, [&] { return std::make_unique<RecordingDisplay>(log); });
    screen.select_mode(12);
    for (int n = 0; n < 100000; ++n) plot_point_real(screen, 1.0f, 1.0f, 1);
    const auto progress = std::count(log.calls.begin(), log.calls.end(), "progress");
    // The bounds leave the exact rate open: progress has to come at all, but for fewer than 1 in
    // 100 of the 100000 plots.
    EXPECT_GT(progress, 0);
    EXPECT_LT(progress, 1000);
}

TEST(Display, UnavailableDisplayLeavesTheTextMode) {
    Screen screen(*display_caps_for("vga"));
    ScreenOutput output(
        screen, []() -> std::unique_ptr<Display> { throw DisplayUnavailable{"no display"}; });
    // The factory runs inside mode_changing, before switch_mode has changed a member, and
    // select_mode lets the exception through, since its catch covers only the making of the
    // pixels.
    EXPECT_THROW(screen.select_mode(12), DisplayUnavailable);
    EXPECT_FALSE(screen.graphics_mode());
}

TEST(Snapshots, WrittenAtKeyWaitsAndTheEndOfAGraphicsRun) {
    const testing::TempFolder folder;
    const auto file = folder.path() / "shot.png";

    MemoryStreams messages(false, false);
    Screen text = screen_on("vga");
    // An empty factory opens no display, so the snapshot file is the only output here.
    ScreenOutput text_output(text, nullptr);
    text_output.set_snapshot_path(file.string(), messages);
    text.select_mode(0);
    // This call and the next find no graphics mode and write nothing, even with a path set.
    text_output.key_wait_begins();
    text_output.program_ends();
    EXPECT_FALSE(std::filesystem::exists(file));

    Screen screen = screen_on("vga");
    ScreenOutput output(screen, nullptr);
    output.set_snapshot_path(file.string(), messages);
    screen.select_mode(13);
    output.key_wait_begins();
    EXPECT_EQ(std::filesystem::file_size(file) > 0, true);
    // Removed so that the file found below can only come from program_ends.
    std::filesystem::remove(file);
    plot_point(screen, 1, 1, 40);
    output.program_ends();
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(RestoreStartMode, ActsOnlyOnAUsedScreen) {
    DisplayLog log;
    Screen unused(*display_caps_for("vga"));
    ScreenOutput output(unused, [&] { return std::make_unique<RecordingDisplay>(log); });
    // Returns at once, as neither select_mode nor console_write was called on this screen.
    unused.restore_start_mode();
    EXPECT_FALSE(unused.used());

    Screen text_only = screen_on("vga");
    // Marks the screen as used, so the restore goes on to compare modes, finds the start mode
    // current and resets only the palette.
    text_only.select_mode(0);
    text_only.restore_start_mode();
    EXPECT_EQ(text_only.mode_number(), 0);
    EXPECT_TRUE(log.calls.empty());
}

}  // namespace
}  // namespace dayring
