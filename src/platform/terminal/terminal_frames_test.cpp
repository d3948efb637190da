#include "platform/terminal/terminal_frames.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace dayring {
namespace {

// The environment of a terminal, as NAME=VALUE texts ended by a null.
struct Environment {
    explicit Environment(std::vector<std::string> settings) : texts(std::move(settings)) {
        for (auto& text : texts) pointers.push_back(text.data());
        pointers.push_back(nullptr);
    }
    char** get() { return pointers.data(); }
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

TEST(TerminalFrames, TheBestPixelModeTheTerminalOffers) {
    struct Case {
        std::vector<std::string> environment;
        TerminalPixels expected;
    };
    const Case cases[] = {
        {{"TERM=xterm-256color"}, TerminalPixels::Symbols},
        {{"TERM=tmux-256color", "TMUX=/tmp/tmux-1000/default,1,0"}, TerminalPixels::Symbols},
        {{"TERM=linux"}, TerminalPixels::Symbols},
        {{"TERM=xterm-kitty"}, TerminalPixels::Kitty},
        {{"TERM=foot"}, TerminalPixels::Sixels},
        {{"TERM=mlterm"}, TerminalPixels::Sixels},
        {{"TERM=xterm-256color", "TERM_PROGRAM=iTerm.app"}, TerminalPixels::Iterm2},
    };
    for (const auto& c : cases) {
        Environment environment(c.environment);
        EXPECT_EQ(TerminalFrames(environment.get()).pixels(), c.expected) << c.environment[0];
    }
}

// The rows a frame places text on (1-based, as the cursor positions say).
std::vector<int> rows_written(const std::string& frame) {
    static const std::regex position("\x1b\\[([0-9]+);([0-9]+)H");
    std::vector<int> rows;
    for (auto it = std::sregex_iterator(frame.begin(), frame.end(), position);
         it != std::sregex_iterator(); ++it)
        rows.push_back(std::stoi((*it)[1]));
    return rows;
}

TEST(TerminalFrames, SymbolRowsAreWrittenWholeAfterAClearThenOnlyWhenTheyChange) {
    Environment environment({"TERM=xterm-256color", "COLORTERM=truecolor"});
    TerminalFrames frames(environment.get());
    Palette palette{};
    palette[15] = {63, 63, 63};
    std::vector<uint8_t> pixels(64 * 48, 0);
    const Picture picture{64, 48, pixels, &palette, 16};
    // 8 x 6 cells from column 3, row 2 of the terminal: each cell shows 8 x 8 pixels.
    const CellRect place{2, 1, 8, 6};

    const std::string blank = frames.make(picture, place, {8, 16}, true);
    EXPECT_NE(blank.find("\x1b[2J"), std::string::npos);
    EXPECT_TRUE(rows_written(blank).empty()) << "a black picture is the cleared screen";

    pixels[4 * 64 + 4] = 15;  // a dot in the first row of cells: the first picture, whole
    EXPECT_EQ(rows_written(frames.make(picture, place, {8, 16}, false)),
              (std::vector<int>{2, 3, 4, 5, 6, 7}));

    pixels[20 * 64 + 30] = 15;  // a dot in the third row of cells
    const std::string changed = frames.make(picture, place, {8, 16}, false);
    EXPECT_EQ(changed.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(rows_written(changed), (std::vector<int>{4}));
    EXPECT_NE(changed.find("255;255;255"), std::string::npos) << "the dot at full brightness";

    EXPECT_TRUE(rows_written(frames.make(picture, place, {8, 16}, false)).empty());
    EXPECT_EQ(rows_written(frames.make(picture, place, {8, 16}, true)),
              (std::vector<int>{2, 3, 4, 5, 6, 7}));
}

TEST(TerminalFrames, KittyImagesHaveThePicturesPixelsWhateverTheWindowsSize) {
    Environment environment({"TERM=xterm-kitty"});
    TerminalFrames frames(environment.get());
    Palette palette{};
    palette[15] = {63, 63, 63};
    std::vector<uint8_t> pixels(64 * 48, 15);
    const Picture picture{64, 48, pixels, &palette, 16};
    // 8 x 6 cells of 40 x 80 pixels: the window would take 320 x 480 pixels.
    const std::string frame = frames.make(picture, {0, 0, 8, 6}, {40, 80}, true);
    EXPECT_NE(frame.find("s=64,v=48,c=8,r=6"), std::string::npos) << frame.substr(0, 80);
}

}  // namespace
}  // namespace dayring
