/*
 * Integer arithmetic that fits a 4:3 picture into a drawable area and picks the opening window
 * size, both from the mode's width alone.
 */
#include "platform/window/window_layout.h"

#include <algorithm>

namespace dayring {

namespace {

// The 4:3 height of a picture shown `width` pixels wide.
int height_at_4_3(int width) { return (width * 3 + 2) / 4; }

}  // namespace

Placement place_picture(int picture_width, int area_width, int area_height) {
    if (picture_width <= 0 || area_width <= 0 || area_height <= 0) return {};
    int width = 0;
    // The height limit is turned into a width limit at 4:3 and the tighter multiple wins: 320 in
    // 1024x768 gives min(3, 3072 / 960 = 3), so 960x720.
    const int scale = std::min(area_width / picture_width, area_height * 4 / (picture_width * 3));
    if (scale >= 1 && height_at_4_3(picture_width * scale) <= area_height) {
        width = picture_width * scale;
    } else {
        // Smaller than the picture: the largest 4:3 area that fits.
        width = std::min(area_width, area_height * 4 / 3);
    }
    const int height = std::min(area_height, height_at_4_3(width));
    return {(area_width - width) / 2, (area_height - height) / 2, width, height};
}

WindowSize initial_window_size(int picture_width, int desktop_width, int desktop_height) {
    int scale = 1;
    // With a width of 0 each multiple would fit and the loop would have no end.
    if (picture_width > 0) {
        const int room_width = desktop_width * 9 / 10;
        const int room_height = desktop_height * 9 / 10;
        // Tests the next multiple, so scale stays 1 even when the picture itself does not fit.
        while (picture_width * (scale + 1) <= room_width &&
               height_at_4_3(picture_width * (scale + 1)) <= room_height)
            ++scale;
    }
    return {picture_width * scale, height_at_4_3(picture_width * scale)};
}

}  // namespace dayring
