#include "platform/terminal/terminal_frames.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

namespace dayring {
namespace {

// The environment of a terminal, from NAME=VALUE texts.
Environment terminal_environment(const std::vector<std::string>& settings) {
    std::map<std::string, std::string> variables;
    for (const std::string& text : settings) {
        const size_t equals = text.find('=');
        variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return Environment(std::move(variables));
}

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
        EXPECT_EQ(TerminalFrames(terminal_environment(c.environment)).pixels(), c.expected)
            << c.environment[0];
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
    const Environment environment =
        terminal_environment({"TERM=xterm-256color", "COLORTERM=truecolor"});
    TerminalFrames frames(environment);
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

// The text a frame writes at each row it places text on: from one cursor position to the next,
// the last up to the frame's end.
// A palette of black and three colours, 9, 14 and 15.
Palette three_colours() {
    Palette palette{};
    palette[9] = {21, 21, 63};
    palette[14] = {63, 63, 21};
    palette[15] = {63, 63, 63};
    return palette;
}

std::vector<std::string> row_texts(const std::string& frame) {
    static const std::regex position("\x1b\\[[0-9]+;[0-9]+H");
    const std::string_view end_frame = "\x1b[0m\x1b[?2026l";
    std::vector<std::string> texts;
    auto it = std::sregex_iterator(frame.begin(), frame.end(), position);
    for (; it != std::sregex_iterator(); ++it) {
        const size_t from = size_t(it->position() + it->length());
        auto next = std::next(it);
        const size_t to = next != std::sregex_iterator() ? size_t(next->position())
                                                         : frame.size() - end_frame.size();
        texts.push_back(frame.substr(from, to - from));
    }
    return texts;
}

TEST(TerminalFrames, ARowMadeAloneIsTheRowOfTheWholePicture) {
    const Environment environment =
        terminal_environment({"TERM=xterm-256color", "COLORTERM=truecolor"});
    const Palette palette = three_colours();
    // Dots and lines of three colours over every row of cells, some across row boundaries.
    std::vector<uint8_t> pixels(64 * 48, 0);
    for (int i = 0; i < 48; ++i) {
        pixels[size_t(i) * 64 + size_t(i)] = 15;
        pixels[size_t(i) * 64 + 63 - size_t(i)] = 14;
        pixels[size_t(i / 2) * 64 + 32] = 9;
    }
    const Picture picture{64, 48, pixels, &palette, 16};
    const CellRect place{0, 0, 8, 6};

    TerminalFrames whole(environment);
    const std::vector<std::string> rows = row_texts(whole.make(picture, place, {8, 16}, true));
    ASSERT_EQ(rows.size(), 6u);

    // Each row changed alone (its blocks first differ, then come back) is made alone.
    TerminalFrames frames(environment);
    std::vector<uint8_t> blank(pixels.size(), 0);
    blank.back() = 15;  // not black: the first frame is made of symbols, whole
    const Picture empty{64, 48, blank, &palette, 16};
    EXPECT_EQ(rows_written(frames.make(empty, place, {8, 16}, true)).size(), 6u);
    for (int row = 0; row < 6; ++row) {
        std::copy_n(pixels.begin() + row * 8 * 64, 8 * 64, blank.begin() + row * 8 * 64);
        const std::string frame = frames.make(empty, place, {8, 16}, false);
        EXPECT_EQ(rows_written(frame), (std::vector<int>{row + 1}));
        const std::vector<std::string> texts = row_texts(frame);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], rows[size_t(row)]) << "row " << row;
    }
}

TEST(TerminalFrames, ALargeChangeIsWrittenInPiecesThatHoldEveryRowOnceInOrder) {
    const Environment environment =
        terminal_environment({"TERM=xterm-256color", "COLORTERM=truecolor"});
    const Palette palette = three_colours();
    // 40 x 30 cells of 8 x 8 pixels, every row of cells with dots of its own.
    constexpr int Width = 320;
    constexpr int Height = 240;
    std::vector<uint8_t> pixels(size_t(Width) * Height, 0);
    for (int y = 0; y < Height; ++y) {
        pixels[size_t(y) * Width + size_t(y)] = 15;
        pixels[size_t(y) * Width + size_t(Width - 1 - y)] = 14;
        pixels[size_t(y) * Width + size_t((y * 7) % Width)] = 9;
    }
    const Picture picture{Width, Height, pixels, &palette, 16};
    const CellRect place{0, 0, 40, 30};

    TerminalFrames frames(environment);
    std::vector<std::string> pieces;
    frames.make(picture, place, {8, 16}, true,
                [&pieces](std::string_view piece) { pieces.emplace_back(piece); });
    EXPECT_GT(pieces.size(), 1u) << "the first rows are handed on before the last are made";
    std::string frame;
    for (const std::string& piece : pieces) frame += piece;
    std::vector<int> every_row(30);
    for (int row = 0; row < 30; ++row) every_row[size_t(row)] = row + 1;
    EXPECT_EQ(rows_written(frame), every_row);
    EXPECT_TRUE(frame.starts_with("\x1b[?2026h"));
    EXPECT_TRUE(frame.ends_with("\x1b[?2026l"));

    // Each row is the row made alone: its blocks changed alone from a picture without it.
    const std::vector<std::string> texts = row_texts(frame);
    ASSERT_EQ(texts.size(), 30u);
    TerminalFrames alone(environment);
    std::vector<uint8_t> other(pixels.size(), 0);
    other.back() = 15;  // not black: the first frame is made of symbols, whole
    const Picture growing{Width, Height, other, &palette, 16};
    alone.make(growing, place, {8, 16}, true);
    for (int row = 0; row < 30; ++row) {
        const size_t from = size_t(row) * 8 * Width;
        std::copy_n(pixels.begin() + long(from), 8 * Width, other.begin() + long(from));
        const std::vector<std::string> made = row_texts(alone.make(growing, place, {8, 16}, false));
        ASSERT_EQ(made.size(), 1u) << "row " << row;
        EXPECT_EQ(made[0], texts[size_t(row)]) << "row " << row;
    }
}

TEST(TerminalFrames, KittyImagesHaveThePicturesPixelsWhateverTheWindowsSize) {
    const Environment environment = terminal_environment({"TERM=xterm-kitty"});
    TerminalFrames frames(environment);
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
