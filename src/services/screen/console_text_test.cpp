/*
 * Checks console output from two sides: some tests ask the grid and font functions directly,
 * others write bytes to a Screen in a graphics mode and read the framebuffer back. A drawn cell is
 * turned into one byte per pixel row, the same form in which the font's own glyph is fetched, so
 * the two can be compared as vectors. Rows and columns passed to the helpers are counted from 1,
 * like the grid's cursor.
 */
#include "services/screen/console_text.h"

#include <gtest/gtest.h>

#include "platform/fonts/font.h"
#include "services/screen/screen.h"

namespace dayring {
namespace {

// The cell's pixels as glyph rows: bit 7 the leftmost pixel, set where the attribute is lit.
std::vector<uint8_t> cell_rows(const Framebuffer& fb, const TextGrid& grid, int row, int column,
                               uint8_t attribute) {
    std::vector<uint8_t> rows;
    for (int y = 0; y < grid.cell_height; ++y) {
        uint8_t bits = 0;
        // Eight pixels are read whatever the cell width, so the last column of a 9-pixel cell is
        // ignored. Pixel 0 sets 0x80 and pixel 7 sets 0x01.
        for (int x = 0; x < 8; ++x)
            if (fb.at((column - 1) * grid.cell_width + x, (row - 1) * grid.cell_height + y) ==
                attribute)
                bits |= static_cast<uint8_t>(0x80 >> x);
        rows.push_back(bits);
    }
    return rows;
}

std::vector<uint8_t> glyph_rows(int cell_height, uint8_t code) {
    const auto glyph = console_font(cell_height).glyph(code);
    return {glyph.begin(), glyph.end()};
}

TEST(ConsoleText, CellsFollowTheModesGrid) {
    struct Case {
        int width, height;
        int16_t columns, rows;
        int cell_width, cell_height, font_height;
    };
    // The cell size drops remainders: 350 / 43 gives 8 and 348 / 25 gives 13. For 13 the font of
    // height 14 is expected, so a glyph can be taller than its cell.
    const std::vector<Case> cases = {
        {640, 480, 80, 30, 8, 16, 16}, {640, 350, 80, 25, 8, 14, 14}, {320, 200, 40, 25, 8, 8, 8},
        {640, 350, 80, 43, 8, 8, 8},   {720, 348, 80, 25, 9, 13, 14}, {640, 400, 80, 25, 8, 16, 16},
    };
    for (const Case& c : cases) {
        const TextGrid grid = text_grid_for(c.width, c.height, c.columns, c.rows);
        EXPECT_EQ(grid.cell_width, c.cell_width);
        EXPECT_EQ(grid.cell_height, c.cell_height);
        EXPECT_EQ(console_font(grid.cell_height).height, c.font_height);
    }
}

TEST(ConsoleText, GlyphIsDrawnInTheForegroundAtTheCursor) {
    Screen screen(*display_caps_for("vga"));
    screen.select_mode(12);
    // Line end, then "Ab" from column 1 of row 2.
    screen.console_write("\r\nAb");
    const Framebuffer& fb = screen.framebuffer();
    const TextGrid& grid = screen.text_grid();
    EXPECT_EQ(grid.row, 2);
    EXPECT_EQ(grid.column, 3);
    EXPECT_EQ(cell_rows(fb, grid, 2, 1, 15), glyph_rows(16, 'A'));
    EXPECT_EQ(cell_rows(fb, grid, 2, 2, 15), glyph_rows(16, 'b'));
    // The glyph is not blank, and nothing was drawn on row 1.
    const auto a = glyph_rows(16, 'A');
    // If the font's glyph were blank, the comparisons above would pass with nothing drawn.
    EXPECT_NE(std::count(a.begin(), a.end(), 0), 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 640; ++x) ASSERT_EQ(fb.at(x, y), 0);
}

TEST(ConsoleText, GlyphsComeFromCodePage437) {
    // Byte 3 is the heart, 0xDB the full block, 0xB0 the light shade: all visibly filled.
    const auto heart = glyph_rows(16, 3);
    const auto block = glyph_rows(16, 0xDB);
    EXPECT_EQ(block, std::vector<uint8_t>(16, 0xFF));
    EXPECT_NE(heart, glyph_rows(16, ' '));
    EXPECT_EQ(glyph_rows(16, ' '), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(glyph_rows(8, 0), std::vector<uint8_t>(8, 0));
    for (const int height : {8, 14, 16})
        EXPECT_NE(glyph_rows(height, 0xEC), glyph_rows(height, ' '));
}

TEST(ConsoleText, LineFeedOnTheLastTextRowScrollsTheTextArea) {
    Screen screen(*display_caps_for("vga"));
    screen.select_mode(12);  // 30 rows: the text area is rows 1 to 29
    screen.console_write("A");
    // These take the cursor from row 1 to row 29 without scrolling. A line feed keeps the column,
    // here 2 after the A, hence the CR before the Z.
    for (int n = 0; n < 28; ++n) screen.console_write("\n");
    screen.console_write("\rZ");
    EXPECT_EQ(screen.text_grid().row, 29);
    const Framebuffer& fb = screen.framebuffer();
    const TextGrid& grid = screen.text_grid();
    // Row 30 is outside the text area, so the cursor stays on 29 while Z moves up to 28.
    screen.console_write("\n");
    EXPECT_EQ(grid.row, 29);
    EXPECT_EQ(cell_rows(fb, grid, 28, 1, 15), glyph_rows(16, 'Z'));
    EXPECT_EQ(cell_rows(fb, grid, 29, 1, 15), std::vector<uint8_t>(16, 0));
    // Row 1's A scrolled away.
    EXPECT_EQ(cell_rows(fb, grid, 1, 1, 15), std::vector<uint8_t>(16, 0));
}

TEST(ConsoleText, FullLineWrapsBeforeTheNextCharacter) {
    Screen screen(*display_caps_for("vga"));
    screen.select_mode(13);  // 40 columns
    // The 40th character leaves the wrap pending at column 41 of row 1; only the y moves to row 2.
    screen.console_write(std::string(40, 'x'));
    EXPECT_EQ(screen.text_grid().row, 1);
    EXPECT_EQ(screen.text_grid().column, 41);
    screen.console_write("y");
    EXPECT_EQ(screen.text_grid().row, 2);
    EXPECT_EQ(screen.text_grid().column, 2);
}

}  // namespace
}  // namespace dayring
