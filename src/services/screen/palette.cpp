/*
 * Builds the palette a screen mode loads when it is selected. palette_of picks the attribute list
 * for the kind, and the two helpers turn it into a Palette, either through the standard colour
 * numbers or straight from levels.
 */
#include "services/screen/palette.h"

#include <initializer_list>

namespace dayring {

namespace {

constexpr Rgb6 Dark = {0, 0, 0};
constexpr Rgb6 Normal = {42, 42, 42};
constexpr Rgb6 Bright = {63, 63, 63};

// Attribute n shows the standard colour list[n].
Palette from_standard(std::initializer_list<uint8_t> list) {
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
            // Attributes 2 and 3 both show level 63, so they look the same on the picture.
            return from_levels({Dark, Normal, Bright, Bright});
        case PaletteKind::Vga256:
            return VgaPalette;
        case PaletteKind::Standard16:
            break;
    }
    // Standard16 arrives here by its break, and so would a value outside the enumerators.
    return from_standard({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
}

}  // namespace dayring
