#include "platform/fonts/font.h"

namespace dayring {

// Written at build time from the console font files (see cmake/embed_fonts.cmake).
extern const ConsoleFont EmbeddedFonts[];
extern const int EmbeddedFontCount;

const ConsoleFont& console_font(int cell_height) {
    // The tallest font that fits; a 13-row cell takes the 14-row font, whose last row is blank
    // in all but the line-drawing glyphs.
    const ConsoleFont* best = nullptr;
    const ConsoleFont* smallest = &EmbeddedFonts[0];
    for (int n = 0; n < EmbeddedFontCount; ++n) {
        const ConsoleFont& font = EmbeddedFonts[n];
        if (font.height < smallest->height) smallest = &font;
        if (font.height <= cell_height + 1 && (best == nullptr || font.height > best->height))
            best = &font;
    }
    return best != nullptr ? *best : *smallest;
}

}  // namespace dayring
