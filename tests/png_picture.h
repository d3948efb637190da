// Reads a snapshot PNG back for end-to-end tests: its size, attribute per pixel and palette.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace dayring::testing {

struct PngPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // palette index per pixel, row by row
    std::vector<std::array<uint8_t, 3>> palette;

    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // How many pixels hold the attribute.
    size_t count(uint8_t attribute) const;
};

// nullopt when the file is missing or is not an 8-bit indexed PNG.
std::optional<PngPicture> read_png_picture(const std::filesystem::path& path);

}  // namespace dayring::testing
