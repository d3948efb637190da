/*
 * Draws points, lines and boxes into a Screen's framebuffer. An operation checks for a graphics
 * mode, resolves its coordinates to 16-bit points, clips, and then writes pixels. Resolving moves
 * the current point in the shared DrawingState, so the first coordinate must come before the
 * second, and the move stays even if a later step fails. Lines pass through clip_line before
 * rasterise_line, which checks no bounds itself; filled boxes are clamped instead.
 */
#include "services/screen/drawing.h"

#include <bit>
#include <cstdlib>
#include <utility>

#include "services/text/run_error.h"

namespace dayring {

namespace {

[[noreturn, gnu::cold, gnu::noinline]] void fail(ErrorNumber number, const Here& where) {
    raise_error(number, where);
}

inline void require_graphics(const Screen& screen, const Here& where) {
    if (!screen.graphics_mode()) [[unlikely]]
        fail(ErrorNumber::IllegalFunctionCall, where);
}

// Adds in 32 bits so the range can be tested: 32767 + 4 gives 32771 and raises Overflow instead of
// wrapping.
int16_t add_offset(int16_t base, int16_t offset, const Here& where) {
    const int32_t sum = int32_t{base} + int32_t{offset};
    if (sum < -32768 || sum > 32767) fail(ErrorNumber::Overflow, where);
    return static_cast<int16_t>(sum);
}

// Moves the current point and sets the pixel when it is inside the clip rectangle.
inline void put_point(Screen& screen, Point p, uint8_t attribute) {
    DrawingState& state = screen.drawing_state();
    state.current_point = p;
    if (state.clip_rect.contains(p)) screen.framebuffer().put_pixel(p.x, p.y, attribute);
    screen.note_drawing();
}

// The bit length of |n|, with 0 counted as 1.
int bit_length(int64_t n) {
    const uint64_t magnitude = n < 0 ? static_cast<uint64_t>(-n) : static_cast<uint64_t>(n);
    return magnitude == 0 ? 1 : std::bit_width(magnitude);
}

// The offset along the other axis at which a line crosses an edge c away along the main axis:
// d_other * c / d_main, rounded half away from zero, from the differences of the two ends.
int32_t crossing_offset(int32_t d_main, int32_t d_other, int32_t c, const Here& where) {
    // Only the slope is scaled down. The distance c keeps its full value, since halving both
    // differences hardly changes their ratio.
    if (d_main < -32768 || d_main > 32767) {
        // Too long for 16 bits: both differences are halved, toward minus infinity.
        d_main >>= 1;
        d_other >>= 1;
    }
    if (d_main == 0) return 0;
    // Overflow is judged by bit lengths, not by the result: d_other, then remainder * c, each
    // against d_main. With d_main 1 and d_other 65535 the lengths are 1 and 16, a gap of 15, which
    // raises.
    const int64_t remainder = d_other % d_main;
    const int main_bits = bit_length(d_main);
    const int remainder_bits = bit_length(remainder * c);
    if (bit_length(d_other) - main_bits >= 15 || remainder_bits - main_bits >= 15)
        fail(ErrorNumber::Overflow, where);
    const int64_t numerator = int64_t{d_other} * c;
    // A gap of exactly 14 skips the rounding below, and the division cuts toward zero.
    if (remainder_bits - main_bits == 14) return static_cast<int32_t>(numerator / d_main);
    const int64_t n = numerator < 0 ? -numerator : numerator;
    const int64_t d = d_main < 0 ? -int64_t{d_main} : int64_t{d_main};
    // Rounds the magnitude and restores the sign afterwards, so ties go away from zero: n = 10 and
    // d = 20 give (20 + 20) / 40 = 1.
    const int64_t t = (2 * n + d) / (2 * d);
    return static_cast<int32_t>((numerator < 0) != (d_main < 0) ? -t : t);
}

struct Position {
    int32_t x;
    int32_t y;
};

// Sets one bit for each edge that p lies beyond, 0 meaning inside. Two codes that share a bit have
// both ends beyond the same edge, so no part of the line can be inside.
int outcode(const ClipRect& clip, Position p) {
    int code = 0;
    if (p.x < clip.left) code |= 1;
    if (p.x > clip.right) code |= 2;
    if (p.y < clip.top) code |= 4;
    if (p.y > clip.bottom) code |= 8;
    return code;
}

// Restores the solid style however an operation ends.
struct SolidAfterwards {
    DrawingState& state;
    ~SolidAfterwards() { state.style = Solid; }
};

}  // namespace

void drawing_overflow(const Here& where) { raise_error(ErrorNumber::Overflow, where); }

void drawing_illegal(const Here& where) { raise_error(ErrorNumber::IllegalFunctionCall, where); }

Point resolve_coord(DrawingState& state, const CoordArg& coord, Here where) {
    Point p;
    if (coord.form == CoordArg::Form::Real) {
        p.x = round_coordinate(coord.real_x, where);
        p.y = round_coordinate(coord.real_y, where);
    } else {
        p = {coord.x, coord.y};
    }
    if (coord.mode == CoordArg::Mode::Relative) {
        p.x = add_offset(state.current_point.x, p.x, where);
        p.y = add_offset(state.current_point.y, p.y, where);
    }
    // Stored only after both axes pass their range checks, so an Overflow leaves the current point
    // as it was.
    state.current_point = p;
    return p;
}

std::optional<LineEnds> clip_line(const ClipRect& clip, Point p1, Point p2, Here where) {
    Position e{p1.x, p1.y};
    Position f{p2.x, p2.y};
    // Each pass puts an end onto an edge; a handful of passes always settle the line.
    for (int pass = 0; pass < 16; ++pass) {
        int code_e = outcode(clip, e);
        const int code_f = outcode(clip, f);
        if (code_e == 0 && code_f == 0)
            return LineEnds{{static_cast<int16_t>(e.x), static_cast<int16_t>(e.y)},
                            {static_cast<int16_t>(f.x), static_cast<int16_t>(f.y)}};
        if ((code_e & code_f) != 0) return std::nullopt;
        if (code_e == 0) {
            // From here e is an outside end. The swap is not undone, so the ends may come back in
            // the opposite order to p1 and p2.
            std::swap(e, f);
            code_e = code_f;
        }
        if (code_e & 3) {
            const int32_t edge = (code_e & 1) ? clip.left : clip.right;
            // e.y comes before e.x, because the slope and the distance both need the old e.x.
            e.y += crossing_offset(f.x - e.x, f.y - e.y, edge - e.x, where);
            e.x = edge;
        } else {
            const int32_t edge = (code_e & 4) ? clip.top : clip.bottom;
            e.x += crossing_offset(f.y - e.y, f.x - e.x, edge - e.y, where);
            e.y = edge;
        }
    }
    return std::nullopt;
}

void rasterise_line(Framebuffer& framebuffer, DrawingState& state, Point a, Point b,
                    uint8_t attribute) {
    // Lines run left to right whichever way they are given. With equal x there is no swap, and the
    // walk starts at a.
    if (a.x > b.x) std::swap(a, b);
    const int adx = b.x - a.x;
    const int dy = b.y - a.y;
    const int ady = std::abs(dy);
    const int ystep = dy >= 0 ? 1 : -1;
    uint16_t& style = state.style;
    // Skipping the pattern here is harmless, as rotating 0xFFFF leaves it unchanged.
    if (ady == 0 && style == Solid) {
        framebuffer.put_run(a.x, a.y, adx + 1, attribute);
        return;
    }
    auto visit = [&](int x, int y) {
        // Rotating brings the pattern round again after 16 pixels. The style is a reference into
        // state, so the next side of a box continues where this one stopped.
        const bool set = (style & 0x8000) != 0;
        style = std::rotl(style, 1);
        if (set) framebuffer.put_pixel(x, y, attribute);
    };
    int x = a.x;
    int y = a.y;
    if (ady < adx) {
        // Starting at -adx makes y step once the true line is a quarter row past the current one.
        // For adx 4 and ady 1, e is 0 at x = 0, so y steps at once; e is then -12, -8, -4 and 0 at
        // x = 1 to 4.
        int e = 4 * ady - adx;
        for (int i = 0; i <= adx; ++i) {
            visit(x, y);
            if (e < 0) {
                e += 4 * ady;
            } else {
                e += 4 * (ady - adx);
                y += ystep;
            }
            ++x;
        }
    } else if (adx > 0) {
        // The same walk with the axes exchanged. A 45-degree line also comes here: e stays at 3 *
        // adx and x steps on each row.
        int e = 4 * adx - ady;
        for (int i = 0; i <= ady; ++i) {
            visit(x, y);
            if (e < 0) {
                e += 4 * adx;
            } else {
                e += 4 * (adx - ady);
                ++x;
            }
            y += ystep;
        }
    } else {
        for (int i = 0; i <= ady; ++i) {
            visit(x, y);
            y += ystep;
        }
    }
}

void draw_clipped_line(Framebuffer& framebuffer, DrawingState& state, Point p1, Point p2,
                       uint8_t attribute, Here where) {
    const auto ends = clip_line(state.clip_rect, p1, p2, where);
    if (ends) rasterise_line(framebuffer, state, ends->a, ends->b, attribute);
}

void draw_box_outline(Framebuffer& framebuffer, DrawingState& state, Point p1, Point p2,
                      uint8_t attribute, Here where) {
    // The order bottom, top, right, left decides which pattern bits a side gets. A corner uses a
    // bit in both of its sides; a side wholly outside the clip rectangle uses none.
    draw_clipped_line(framebuffer, state, {p1.x, p2.y}, {p2.x, p2.y}, attribute, where);
    draw_clipped_line(framebuffer, state, {p1.x, p1.y}, {p2.x, p1.y}, attribute, where);
    draw_clipped_line(framebuffer, state, {p2.x, p1.y}, {p2.x, p2.y}, attribute, where);
    draw_clipped_line(framebuffer, state, {p1.x, p1.y}, {p1.x, p2.y}, attribute, where);
}

void fill_box(Framebuffer& framebuffer, const ClipRect& clip, Point p1, Point p2,
              uint8_t attribute) {
    int x_min = std::min(p1.x, p2.x), x_max = std::max(p1.x, p2.x);
    int y_min = std::min(p1.y, p2.y), y_max = std::max(p1.y, p2.y);
    // Without this return, x from 700 to 704 against a right edge of 639 would clamp to 700..639
    // and ask put_run for -60 pixels.
    if (x_max < clip.left || x_min > clip.right || y_max < clip.top || y_min > clip.bottom) return;
    x_min = std::max<int>(x_min, clip.left);
    x_max = std::min<int>(x_max, clip.right);
    y_min = std::max<int>(y_min, clip.top);
    y_max = std::min<int>(y_max, clip.bottom);
    for (int y = y_min; y <= y_max; ++y)
        framebuffer.put_run(x_min, y, x_max - x_min + 1, attribute);
}

void plot_point(Screen& screen, int16_t x, int16_t y, int16_t colour, Here where) {
    require_graphics(screen, where);
    put_point(screen, {x, y}, screen.resolve_attribute(colour));
}

void draw_line(Screen& screen, const std::optional<CoordArg>& first, const CoordArg& second,
               int16_t colour, LineStyle style, LineKind kind, Here where) {
    require_graphics(screen, where);
    DrawingState& state = screen.drawing_state();
    // Resolved first, because a relative second coordinate counts from the point this one leaves.
    const Point p1 = first ? resolve_coord(state, *first, where) : state.current_point;
    const Point p2 = resolve_coord(state, second, where);
    const uint8_t attribute = colour == -1 ? screen.foreground() : screen.resolve_attribute(colour);
    // Declared before the style is set, so the style also returns to solid when clipping raises or
    // the kind is refused.
    SolidAfterwards solid{state};
    state.style = static_cast<uint16_t>(style);
    Framebuffer& framebuffer = screen.framebuffer();
    switch (kind) {
        case 0:
            draw_clipped_line(framebuffer, state, p1, p2, attribute, where);
            break;
        case 1:
            draw_box_outline(framebuffer, state, p1, p2, attribute, where);
            break;
        case 2:
            fill_box(framebuffer, state.clip_rect, p1, p2, attribute);
            break;
        default:
            fail(ErrorNumber::IllegalFunctionCall, where);
    }
    screen.note_drawing();
}

void fill_box_relative(Screen& screen, int16_t dx1, int16_t dy1, int16_t dx2, int16_t dy2,
                       int16_t colour, Here where) {
    // The second offset counts from the first corner: from (10, 10), offsets (4, 4) and (-4, -4)
    // fill 10 to 14 on both axes and end at (10, 10).
    draw_line(screen, CoordArg::relative(dx1, dy1), CoordArg::relative(dx2, dy2), colour, Solid, 2,
              where);
}

void line_relative_real(Screen& screen, float dx, float dy, int16_t colour, Here where) {
    draw_line(screen, std::nullopt, CoordArg::relative_real(dx, dy), colour, Solid, 0, where);
}

}  // namespace dayring
