/*
 * Loads an 8-bit palette PNG through libpng and keeps the raw indices instead of expanding them to
 * colours, so tests can compare attributes directly.
 */
#include "png_picture.h"

#include <png.h>

#include <algorithm>
#include <cstdio>

namespace dayring::testing {

size_t PngPicture::count(uint8_t attribute) const {
    return static_cast<size_t>(std::count(pixels.begin(), pixels.end(), attribute));
}

std::optional<PngPicture> read_png_picture(const std::filesystem::path& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::optional<PngPicture> result;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        // In this format a row is exactly width bytes, one index each, which is what the buffer
        // below is sized for; 8-bit RGB would need three times as much.
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
            png_get_bit_depth(png, info) == 8) {
            PngPicture picture;
            picture.width = static_cast<int>(png_get_image_width(png, info));
            picture.height = static_cast<int>(png_get_image_height(png, info));
            picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
            // libpng wants a pointer for each row; these lead into the one pixels buffer, so at
            // width 640 row 2 starts at byte 1280.
            std::vector<png_bytep> rows(picture.height);
            for (int y = 0; y < picture.height; ++y)
                rows[y] = picture.pixels.data() + static_cast<size_t>(y) * picture.width;
            png_read_image(png, rows.data());
            png_colorp colours = nullptr;
            int count = 0;
            // The colours belong to info, so they are copied before it is destroyed.
            png_get_PLTE(png, info, &colours, &count);
            for (int i = 0; i < count; ++i)
                picture.palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
            result = std::move(picture);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return result;
}

}  // namespace dayring::testing
