// The VGA console fonts embedded at build time, glyphs indexed by code page 437 code.
#pragma once

#include <cstdint>
#include <span>

namespace dayring {

struct ConsoleFont {
    int height = 0;                   // 8 pixels wide, one byte per row, bit 7 the leftmost pixel
    const uint8_t* glyphs = nullptr;  // 256 glyphs of `height` bytes

    std::span<const uint8_t> glyph(uint8_t code) const {
        return {glyphs + static_cast<size_t>(code) * static_cast<size_t>(height),
                static_cast<size_t>(height)};
    }
};

// The font with 8, 14 or 16 rows per glyph: the tallest that fits a cell of cell_height rows
// (at least the 8-row one).
const ConsoleFont& console_font(int cell_height);

}  // namespace dayring
