// Drawing operations on the screen of the current graphics mode: points, lines, box outlines
// and filled boxes, with coordinates as 16-bit integers or singles, absolute or relative to the
// current point. Pixels are written through the framebuffer's put_pixel and put_run only, and
// never outside the clip rectangle. In the text mode every operation raises 5.
#pragma once

#include <cstdint>
#include <optional>

#include "services/screen/drawing_state.h"
#include "services/screen/screen.h"
#include "services/text/text.h"

namespace dayring {

// One coordinate argument: two integers or two singles, absolute or relative to the current
// point at the moment it is resolved.
struct CoordArg {
    enum class Form : uint8_t { Integer, Real };
    enum class Mode : uint8_t { Absolute, Relative };

    Form form = Form::Integer;
    Mode mode = Mode::Absolute;
    int16_t x = 0;
    int16_t y = 0;
    float real_x = 0;
    float real_y = 0;

    static CoordArg absolute(int16_t x, int16_t y) {
        return {Form::Integer, Mode::Absolute, x, y, 0, 0};
    }
    static CoordArg relative(int16_t dx, int16_t dy) {
        return {Form::Integer, Mode::Relative, dx, dy, 0, 0};
    }
    static CoordArg absolute_real(float x, float y) {
        return {Form::Real, Mode::Absolute, 0, 0, x, y};
    }
    static CoordArg relative_real(float dx, float dy) {
        return {Form::Real, Mode::Relative, 0, 0, dx, dy};
    }
};

// A 16-bit pattern, bit 15 for the first pixel visited; -1 (Solid, 0xFFFF) is solid.
using LineStyle = int16_t;
// 0 line, 1 box outline, 2 filled box.
using LineKind = int16_t;

// Makes (x, y) the current point and sets that pixel when it lies inside the clip rectangle.
void plot_point(Screen& screen, int16_t x, int16_t y, int16_t colour, Here where = Here::current());
// As plot_point, each coordinate first rounded to the nearest integer (ties to even);
// a rounded value outside -32768..32767 raises 6.
inline void plot_point_real(Screen& screen, float x, float y, int16_t colour,
                            Here where = Here::current());
// The filled box from the current point + (dx1, dy1) to that corner + (dx2, dy2).
void fill_box_relative(Screen& screen, int16_t dx1, int16_t dy1, int16_t dx2, int16_t dy2,
                       int16_t colour, Here where = Here::current());
// The solid line from the current point to the current point + the rounded offset.
void line_relative_real(Screen& screen, float dx, float dy, int16_t colour,
                        Here where = Here::current());

// The general line and box operation. Without a first coordinate the line starts at the
// current point; the second coordinate becomes the current point. Colour -1 is the mode's
// foreground. A kind other than 0, 1 or 2 raises 5 (after both coordinates are resolved).
void draw_line(Screen& screen, const std::optional<CoordArg>& first, const CoordArg& second,
               int16_t colour, LineStyle style, LineKind kind, Here where = Here::current());

// The steps behind the operations.

// Rounds a single to the nearest integer, ties to even; outside -32768..32767 raises 6.
inline int16_t round_coordinate(float value, Here where = Here::current());
// The coordinate as a position (a relative one added to the current point, a sum outside the
// 16-bit range raising 6); it becomes the current point.
Point resolve_coord(DrawingState& state, const CoordArg& coord, Here where = Here::current());

struct LineEnds {
    Point a;  // the end worked on last (E)
    Point b;  // the other end (F)
    bool operator==(const LineEnds&) const = default;
};
// The part of the line from p1 to p2 inside the clip rectangle (outcode method), or nullopt
// when nothing of it is drawn. A crossing too far outside for 16 bits raises 6.
std::optional<LineEnds> clip_line(const ClipRect& clip, Point p1, Point p2,
                                  Here where = Here::current());
// Sets the pixels of the line between two ends inside the clip rectangle, consuming the style
// pattern in state one bit per pixel visited.
void rasterise_line(Framebuffer& framebuffer, DrawingState& state, Point a, Point b,
                    uint8_t attribute);
// The line clipped, then rasterised.
void draw_clipped_line(Framebuffer& framebuffer, DrawingState& state, Point p1, Point p2,
                       uint8_t attribute, Here where = Here::current());
// The four sides of the box with corners p1 and p2, one style pattern running through them.
void draw_box_outline(Framebuffer& framebuffer, DrawingState& state, Point p1, Point p2,
                      uint8_t attribute, Here where = Here::current());
// Every pixel of the box with corners p1 and p2 (both inclusive) inside the clip rectangle.
void fill_box(Framebuffer& framebuffer, const ClipRect& clip, Point p1, Point p2,
              uint8_t attribute);

// Inline, as the dial draws a point for every line of a log.

// Raise 6 (Overflow) and 5 (Illegal function call); kept out of the drawing's way.
[[noreturn, gnu::cold, gnu::noinline]] void drawing_overflow(const Here& where);
[[noreturn, gnu::cold, gnu::noinline]] void drawing_illegal(const Here& where);

inline int16_t round_coordinate(float value, Here where) {
    // -32768.5 rounds to the even -32768; 32767.5 rounds to 32768. Not-a-number fails too.
    if (!(value >= -32768.5f && value < 32767.5f)) [[unlikely]]
        drawing_overflow(where);
    // Adding 1.5 * 2^23 leaves no fraction bits: the sum rounds to an integer in the current
    // rounding mode (nearest, ties to even), and the constant is even, so ties keep their parity.
    constexpr float Shift = 12582912.0f;
    const float rounded = (value + Shift) - Shift;
    return static_cast<int16_t>(rounded);
}

inline void plot_point_real(Screen& screen, float x, float y, int16_t colour, Here where) {
    if (!screen.graphics_mode()) [[unlikely]]
        drawing_illegal(where);
    const uint8_t attribute = screen.resolve_attribute(colour);
    const Point p{round_coordinate(x, where), round_coordinate(y, where)};
    // The point becomes the current point and is set when it lies inside the clip rectangle.
    DrawingState& state = screen.drawing_state();
    state.current_point = p;
    if (state.clip_rect.contains(p)) screen.framebuffer().put_pixel(p.x, p.y, attribute);
    screen.note_drawing();
}

}  // namespace dayring
