// The colours a screen mode shows: the sixteen standard colours, the 256-colour palette of
// mode 13 and the palette each mode loads when it is selected.
#pragma once

#include <array>
#include <cstdint>

#include "platform/display.h"

namespace dayring {

// The standard colours BLACK (0) to BRWHITE (15), 6-bit components.
inline constexpr std::array<Rgb6, 16> StandardColours = {{
    {0, 0, 0},
    {0, 0, 42},
    {0, 42, 0},
    {0, 42, 42},
    {42, 0, 0},
    {42, 0, 42},
    {42, 21, 0},
    {42, 42, 42},
    {21, 21, 21},
    {21, 21, 63},
    {21, 63, 21},
    {21, 63, 63},
    {63, 21, 21},
    {63, 21, 63},
    {63, 63, 21},
    {63, 63, 63},
}};

// The default 256-colour palette: the standard colours, a grey ramp, nine runs of 24 hues at
// three intensities and three saturations, then black.
constexpr Palette make_vga_palette() {
    constexpr std::array<uint8_t, 16> grey = {0,  5,  8,  11, 14, 17, 20, 24,
                                              28, 32, 36, 40, 45, 50, 56, 63};
    constexpr std::array<std::array<uint8_t, 5>, 9> levels = {{
        {0, 16, 31, 47, 63},
        {31, 39, 47, 55, 63},
        {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},
        {14, 17, 21, 24, 28},
        {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},
        {8, 10, 12, 14, 16},
        {11, 12, 13, 15, 16},
    }};
    Palette palette{};
    for (int n = 0; n < 16; ++n) palette[n] = StandardColours[n];
    for (int n = 0; n < 16; ++n) palette[16 + n] = {grey[n], grey[n], grey[n]};
    for (int run = 0; run < 9; ++run) {
        const auto& level = levels[run];
        for (int i = 0; i < 24; ++i) {
            // Which of the five levels red, green and blue take: the hue walks blue, magenta,
            // red, yellow, green, cyan and back toward blue.
            int a = 0, b = 0, c = 0;
            if (i <= 4) {
                a = i, b = 0, c = 4;
            } else if (i <= 8) {
                a = 4, b = 0, c = 8 - i;
            } else if (i <= 12) {
                a = 4, b = i - 8, c = 0;
            } else if (i <= 16) {
                a = 16 - i, b = 4, c = 0;
            } else if (i <= 20) {
                a = 0, b = 4, c = i - 16;
            } else {
                a = 0, b = 24 - i, c = 4;
            }
            palette[32 + 24 * run + i] = {level[a], level[b], level[c]};
        }
    }
    // Entries 248 to 255 stay black.
    return palette;
}

inline constexpr Palette VgaPalette = make_vga_palette();

// The palettes a mode loads when it is selected (a column of the mode table). Entries beyond the
// mode's attributes are black. Levels2 and Levels4 stand for modes that load no palette: their
// dark, normal and bright levels show as the greys 0, 42 and 63.
enum class PaletteKind : uint8_t {
    Standard16,  // the sixteen standard colours
    Cga4,        // black, bright cyan, bright magenta, bright white
    Mono2,       // black and bright white
    Levels2,     // dark and bright
    Levels4,     // dark, normal, bright, bright
    Vga256,      // VgaPalette
};

Palette palette_of(PaletteKind kind);

}  // namespace dayring
