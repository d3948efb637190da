// The colour registers of the PC's graphics adapters: colours with 6-bit components, the
// palette of 256 of them, and the 8-bit colours they show as on a modern screen.
#pragma once

#include <array>
#include <cstdint>

namespace dayring {

// A colour with 6-bit components (0..63), as the palette registers hold it.
struct Rgb6 {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const Rgb6&) const = default;
};

using Palette = std::array<Rgb6, 256>;

// A colour as a modern screen shows it, 8 bits a component.
struct Rgb8 {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const Rgb8&) const = default;
};

// 6-bit component c shown as round(c * 255 / 63).
constexpr uint8_t to_8bit(uint8_t component) {
    return static_cast<uint8_t>((component * 255 + 31) / 63);
}

constexpr Rgb8 shown_colour(Rgb6 colour) {
    return {to_8bit(colour.red), to_8bit(colour.green), to_8bit(colour.blue)};
}

// The colour each palette entry shows.
constexpr std::array<Rgb8, 256> shown_colours(const Palette& palette) {
    std::array<Rgb8, 256> shown{};
    for (size_t i = 0; i < shown.size(); ++i) shown[i] = shown_colour(palette[i]);
    return shown;
}

}  // namespace dayring
