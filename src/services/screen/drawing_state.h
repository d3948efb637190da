// The drawing state that lives beside the framebuffer: the current point, the clip rectangle
// and the line style's phase, with the small value types that carry coordinates.
#pragma once

#include <cstdint>

namespace dayring {

struct Point {
    int16_t x = 0;
    int16_t y = 0;
    bool operator==(const Point&) const = default;
};

// Inclusive on all four sides.
struct ClipRect {
    int16_t left = 0;
    int16_t top = 0;
    int16_t right = -1;
    int16_t bottom = -1;

    bool contains(Point p) const {
        return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
    }
    bool operator==(const ClipRect&) const = default;
};

// The solid line style, every bit set; as a LineStyle argument it is -1.
inline constexpr uint16_t Solid = 0xFFFF;

struct DrawingState {
    // The origin of relative coordinates; never clipped or clamped.
    Point current_point;
    ClipRect clip_rect;
    // The line style, its next bit in bit 15; solid between operations.
    uint16_t style = Solid;
};

// current_point = the centre of the clip rectangle, remainders dropped.
inline void centre_current_point(DrawingState& state) {
    const ClipRect& r = state.clip_rect;
    state.current_point = {static_cast<int16_t>(r.left + (r.right - r.left + 1) / 2),
                           static_cast<int16_t>(r.top + (r.bottom - r.top + 1) / 2)};
}

// The state a mode selection leaves: the whole screen, solid style, the centre.
inline void reset_drawing_state(DrawingState& state, int16_t width, int16_t height) {
    state.clip_rect = {0, 0, static_cast<int16_t>(width - 1), static_cast<int16_t>(height - 1)};
    state.style = Solid;
    centre_current_point(state);
}

}  // namespace dayring
