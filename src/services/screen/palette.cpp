/*
 * Builds the colour table a mode starts with. palette_of turns a PaletteKind into a Palette by
 * value, either through one of two small list builders or as a copy of the ready-made VgaPalette.
 * default_palette works from a mode number and an attribute count instead: it settles on a row of
 * the mode table and passes that row's kind to palette_of.
 */
#include "services/screen/palette.h"

#include <initializer_list>

#include "services/screen/screen_modes.h"

namespace dayring {

namespace {

constexpr Rgb6 Dark = {0, 0, 0};
constexpr Rgb6 Normal = {42, 42, 42};
constexpr Rgb6 Bright = {63, 63, 63};

// Attribute n shows the standard colour list[n].
Palette from_standard(std::initializer_list<uint8_t> list) {
    // The braces zero the whole table and the list then fills it from attribute 0 up, so {0, 15}
    // leaves attribute 2 and later black.
    Palette palette{};
    int attribute = 0;
    for (uint8_t colour : list) palette[attribute++] = StandardColours[colour];
    return palette;
}

Palette from_levels(std::initializer_list<Rgb6> list) {
    Palette palette{};
    int attribute = 0;
    for (Rgb6 level : list) palette[attribute++] = level;
    return palette;
}

}  // namespace

Palette palette_of(PaletteKind kind) {
    switch (kind) {
        case PaletteKind::Cga4:
            return from_standard({0, 11, 13, 15});
        case PaletteKind::Mono2:
            return from_standard({0, 15});
        case PaletteKind::Levels2:
            return from_levels({Dark, Bright});
        case PaletteKind::Levels4:
            return from_levels({Dark, Normal, Bright, Bright});
        case PaletteKind::Vga256:
            return VgaPalette;
        case PaletteKind::Standard16:
            break;
    }
    return from_standard({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
}

Palette default_palette(int16_t mode, int16_t attributes) {
    // Of the rows of the mode, the one with that many attributes (mode 9 has two).
    const DisplayCaps on_64kb{.memory_kb = 64};
    const ScreenMode* row = find_screen_mode(mode);
    const ScreenMode* small = find_screen_mode(on_64kb, mode);
    // Mode 9 with 4 attributes: the plain lookup finds the 16-attribute row, the 64 KB lookup the
    // one with 4, which matches and wins, giving Cga4. An unlisted mode finds no row and gets
    // Standard16.
    if (small != nullptr && small->attributes == attributes) row = small;
    return palette_of(row != nullptr ? row->palette : PaletteKind::Standard16);
}

}  // namespace dayring
