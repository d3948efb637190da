/*
 * Draws console output on the framebuffer as a grid of character cells. text_grid_for sets the
 * cell size; draw_console_text then goes through the bytes, moving the cursor for control bytes
 * and painting a glyph for the rest. The cursor counts from 1 and lives in the TextGrid, so the
 * next call goes on where the last one stopped.
 */
#include "services/screen/console_text.h"

#include "platform/fonts/font.h"

namespace dayring {

TextGrid text_grid_for(int width, int height, int16_t columns, int16_t rows) {
    TextGrid grid;
    grid.columns = columns;
    grid.rows = rows;
    grid.cell_width = width / columns;
    // Whole-number division, so neither count may be 0. A height of 350 in 43 rows gives cells 8
    // high and leaves 6 pixel rows over.
    grid.cell_height = height / rows;
    return grid;
}

namespace {

void line_feed(Framebuffer& framebuffer, TextGrid& grid) {
    // The text area is every row but the last; its last row is rows - 1.
    const int16_t last = grid.rows > 1 ? static_cast<int16_t>(grid.rows - 1) : grid.rows;
    if (grid.row < last) {
        ++grid.row;
        return;
    }
    // With 25 rows of 14 pixels the band is 0 to 336: row 25 stays as it is and the cursor remains
    // on row 24.
    framebuffer.scroll_band_up(0, last * grid.cell_height, grid.cell_height);
}

void draw_glyph(Framebuffer& framebuffer, const TextGrid& grid, uint8_t code, uint8_t foreground) {
    const ConsoleFont& font = console_font(grid.cell_height);
    const auto glyph = font.glyph(code);
    const int left = (grid.column - 1) * grid.cell_width;
    const int top = (grid.row - 1) * grid.cell_height;
    // Line-drawing characters reach into a ninth column, as on a 9-dot text screen.
    const bool extends = code >= 0xC0 && code <= 0xDF;
    for (int y = 0; y < grid.cell_height; ++y) {
        const uint8_t bits = y < font.height ? glyph[y] : 0;
        for (int x = 0; x < grid.cell_width; ++x) {
            bool lit = false;
            if (x < 8)
                lit = (bits & (0x80 >> x)) != 0;
            else if (x == 8 && extends)
                lit = (bits & 1) != 0;
            framebuffer.put_pixel(left + x, top + y, lit ? foreground : 0);
        }
    }
}

}  // namespace

void draw_console_text(Framebuffer& framebuffer, TextGrid& grid, std::string_view bytes,
                       uint8_t foreground) {
    for (unsigned char byte : bytes) {
        switch (byte) {
            case '\r':
                grid.column = 1;
                break;
            case '\n':
                line_feed(framebuffer, grid);
                break;
            case 7:  // the bell draws nothing
                break;
            case 8:
                if (grid.column > 1) --grid.column;
                break;
            default:
                // The wrap waits for the next glyph. After column 80 the cursor stands at 81, so a
                // CR LF there adds no empty row.
                if (grid.column > grid.columns) {
                    grid.column = 1;
                    line_feed(framebuffer, grid);
                }
                draw_glyph(framebuffer, grid, byte, foreground);
                ++grid.column;
        }
    }
}

}  // namespace dayring
