// Console text on a graphics screen: the text grid of the mode, its cursor, and the glyphs
// drawn into the framebuffer.
#pragma once

#include <cstdint>
#include <string_view>

#include "services/screen/framebuffer.h"

namespace dayring {

struct TextGrid {
    int16_t columns = 80;
    int16_t rows = 25;
    // Pixels per character cell: the mode's size over its grid.
    int cell_width = 8;
    int cell_height = 8;
    // The cursor, counted from 1; a column beyond the last means the line is full.
    int16_t row = 1;
    int16_t column = 1;
};

TextGrid text_grid_for(int width, int height, int16_t columns, int16_t rows);

// Draws the bytes at the cursor as code page 437 glyphs in the foreground on attribute 0.
// CR goes to column 1, LF to the next row; a line feed on the last row of the text area (every
// row but the last) scrolls the area up. A byte after a full line starts the next one.
void draw_console_text(Framebuffer& framebuffer, TextGrid& grid, std::string_view bytes,
                       uint8_t foreground);

}  // namespace dayring
