// The drawing operations on random coordinates, colours, styles and kinds in random modes and
// adapters. After every operation the whole framebuffer must equal the picture before it with
// exactly the pixels of the operation's closed form set: a point where it lies inside the clip
// rectangle, a line's pixels from its clipped ends by the quarter-step rule, a box's four sides
// with one style running through them, a filled box clamped to the clip rectangle. So nothing
// is written outside the picture or anywhere else it should not be, and the current point and
// every refusal (5 in the text mode or for an unknown kind, 6 for a coordinate or a sum out of
// the 16-bit range) are those the operation promises.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "services/screen/drawing.h"
#include "services/screen/screen.h"
#include "services/screen/screen_modes.h"
#include "services/text/run_error.h"

namespace {

using namespace dayring;

// Reads fields from the fuzzer's bytes; zeros once they are used up.
class Bytes {
  public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool left() const { return at_ < size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    int16_t int16() {
        const uint16_t low = byte();
        return static_cast<int16_t>(low | static_cast<uint16_t>(byte()) << 8);
    }
    // Coordinates near the screen most of the time, any 16-bit value now and then.
    int16_t coordinate() {
        const uint8_t how = byte();
        const int16_t value = int16();
        if (how < 200) return static_cast<int16_t>(value % 800 - 80);
        return value;
    }
    // Halves and quarters near the screen, huge values, or any bit pattern (NaN, infinities).
    float real() {
        const uint8_t how = byte();
        if (how < 180) return static_cast<float>(coordinate()) / 4.0f;
        if (how < 230) return static_cast<float>(int16()) * 8.0f + 0.5f;
        uint32_t bits = static_cast<uint32_t>(int16()) << 16 | static_cast<uint16_t>(int16());
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

struct Refused {
    uint16_t number;
};

constexpr uint16_t IllegalFunctionCall = 5;
constexpr uint16_t Overflow = 6;

// The model's own arithmetic, independent of the operations'.
int16_t model_round(float value) {
    if (!(value > -32769.0f && value < 32768.0f)) throw Refused{Overflow};
    const double rounded = std::nearbyint(static_cast<double>(value));  // nearest, ties to even
    if (rounded < -32768.0 || rounded > 32767.0) throw Refused{Overflow};
    return static_cast<int16_t>(rounded);
}

int16_t model_add(int16_t a, int16_t b) {
    const int sum = a + b;
    if (sum < -32768 || sum > 32767) throw Refused{Overflow};
    return static_cast<int16_t>(sum);
}

Point model_resolve(Point& current, const CoordArg& coord) {
    Point p;
    if (coord.form == CoordArg::Form::Real) {
        p.x = model_round(coord.real_x);
        p.y = model_round(coord.real_y);
    } else {
        p = {coord.x, coord.y};
    }
    if (coord.mode == CoordArg::Mode::Relative) {
        p.x = model_add(current.x, p.x);
        p.y = model_add(current.y, p.y);
    }
    current = p;
    return p;
}

// The picture the model expects, kept in one buffer from operation to operation: after each
// operation it equals the framebuffer, so it is the picture before the next one.
struct Model {
    std::vector<uint8_t>& pixels;
    int width = 0;
    ClipRect clip;
    uint16_t style = Solid;

    void set(int x, int y, uint8_t attribute) {
        if (!clip.contains({static_cast<int16_t>(x), static_cast<int16_t>(y)})) std::abort();
        pixels[static_cast<size_t>(y) * width + x] = attribute;
    }
    void styled(int x, int y, uint8_t attribute) {
        const bool on = (style & 0x8000) != 0;
        style = static_cast<uint16_t>(style << 1 | style >> 15);
        if (on) set(x, y, attribute);
    }
    // The closed form of the rasteriser, from the ends clipping leaves.
    void line(Point p1, Point p2, uint8_t attribute) {
        const auto ends = clip_line(clip, p1, p2);
        if (!ends) return;
        Point a = ends->a, b = ends->b;
        if (a.x > b.x) std::swap(a, b);
        const long adx = b.x - a.x;
        const long dy = b.y - a.y;
        const long ady = std::labs(dy);
        const long ystep = dy >= 0 ? 1 : -1;
        if (adx == 0) {
            for (long i = 0; i <= ady; ++i)
                styled(a.x, static_cast<int>(a.y + ystep * i), attribute);
        } else if (ady < adx) {
            for (long i = 0; i <= adx; ++i)
                styled(static_cast<int>(a.x + i),
                       static_cast<int>(a.y + ystep * ((4 * ady * i + 3 * adx) / (4 * adx))),
                       attribute);
        } else {
            for (long i = 0; i <= ady; ++i)
                styled(static_cast<int>(a.x + (4 * adx * i + 3 * ady) / (4 * ady)),
                       static_cast<int>(a.y + ystep * i), attribute);
        }
    }
    void fill(Point p1, Point p2, uint8_t attribute) {
        const int xmin = std::min(p1.x, p2.x), xmax = std::max(p1.x, p2.x);
        const int ymin = std::min(p1.y, p2.y), ymax = std::max(p1.y, p2.y);
        if (xmax < clip.left || xmin > clip.right || ymax < clip.top || ymin > clip.bottom) return;
        for (int y = std::max<int>(ymin, clip.top); y <= std::min<int>(ymax, clip.bottom); ++y)
            for (int x = std::max<int>(xmin, clip.left); x <= std::min<int>(xmax, clip.right); ++x)
                set(x, y, attribute);
    }
};

CoordArg coord_arg(Bytes& in) {
    const uint8_t how = in.byte();
    const auto mode = (how & 1) != 0 ? CoordArg::Mode::Relative : CoordArg::Mode::Absolute;
    if ((how & 2) != 0) {
        const float x = in.real();
        return {CoordArg::Form::Real, mode, 0, 0, x, in.real()};
    }
    const int16_t x = in.coordinate();
    return {CoordArg::Form::Integer, mode, x, in.coordinate(), 0, 0};
}

// One decoded operation.
struct Operation {
    uint8_t what = 0;  // 0 point, 1 real point, 2 relative box, 3 relative real line,
                       // 4 draw_line, 5 clear
    int16_t colour = 0;
    std::optional<CoordArg> first;
    CoordArg second;
    int16_t dx2 = 0, dy2 = 0;
    LineStyle style = Solid;
    LineKind kind = 0;
};

Operation decode(Bytes& in) {
    Operation op;
    op.what = in.byte() % 6;
    op.colour = (in.byte() & 7) == 0 ? -1 : in.int16();
    switch (op.what) {
        case 0: {
            const int16_t x = in.coordinate();
            op.second = CoordArg::absolute(x, in.coordinate());
            break;
        }
        case 1: {
            const float x = in.real();
            op.second = CoordArg::absolute_real(x, in.real());
            break;
        }
        case 2: {
            const int16_t dx = in.coordinate();
            op.second = CoordArg::relative(dx, in.coordinate());
            op.dx2 = in.coordinate();
            op.dy2 = in.coordinate();
            break;
        }
        case 3: {
            const float dx = in.real();
            op.second = CoordArg::relative_real(dx, in.real());
            break;
        }
        case 4: {
            if ((in.byte() & 1) != 0) op.first = coord_arg(in);
            op.second = coord_arg(in);
            op.style = in.int16();
            const uint8_t kind = in.byte();
            op.kind = kind < 240 ? kind % 3 : in.int16();
            break;
        }
        default:
            break;
    }
    return op;
}

// What the operation should leave: the picture and the current point, or its refusal.
std::optional<uint16_t> model_run(const Operation& op, const Screen& screen, Model& model,
                                  Point& current) {
    const uint8_t point_attribute = screen.resolve_attribute(op.colour);
    const uint8_t line_attribute = op.colour == -1 ? screen.foreground() : point_attribute;
    try {
        if (op.what == 5) {
            std::fill(model.pixels.begin(), model.pixels.end(), uint8_t{0});
            const ClipRect& r = model.clip;
            current = {static_cast<int16_t>(r.left + (r.right - r.left + 1) / 2),
                       static_cast<int16_t>(r.top + (r.bottom - r.top + 1) / 2)};
            return std::nullopt;
        }
        if (!screen.graphics_mode()) return IllegalFunctionCall;
        switch (op.what) {
            case 0:
            case 1: {
                const Point p = model_resolve(current, op.second);
                if (model.clip.contains(p)) model.set(p.x, p.y, point_attribute);
                break;
            }
            case 2: {
                const Point p1 = model_resolve(current, op.second);
                const Point p2 = model_resolve(current, CoordArg::relative(op.dx2, op.dy2));
                model.fill(p1, p2, line_attribute);
                break;
            }
            case 3: {
                const Point p1 = current;
                model.line(p1, model_resolve(current, op.second), line_attribute);
                break;
            }
            case 4: {
                const Point p1 = op.first ? model_resolve(current, *op.first) : current;
                const Point p2 = model_resolve(current, op.second);
                model.style = static_cast<uint16_t>(op.style);
                if (op.kind == 0) {
                    model.line(p1, p2, line_attribute);
                } else if (op.kind == 1) {
                    model.line({p1.x, p2.y}, {p2.x, p2.y}, line_attribute);
                    model.line({p1.x, p1.y}, {p2.x, p1.y}, line_attribute);
                    model.line({p2.x, p1.y}, {p2.x, p2.y}, line_attribute);
                    model.line({p1.x, p1.y}, {p1.x, p2.y}, line_attribute);
                } else if (op.kind == 2) {
                    model.fill(p1, p2, line_attribute);
                } else {
                    return IllegalFunctionCall;
                }
                break;
            }
        }
    } catch (const Refused& refused) {
        return refused.number;
    } catch (const RunError& error) {
        // clip_line refused a crossing far outside the screen.
        return error.number;
    }
    return std::nullopt;
}

std::optional<uint16_t> real_run(const Operation& op, Screen& screen) {
    try {
        switch (op.what) {
            case 0:
                plot_point(screen, op.second.x, op.second.y, op.colour);
                break;
            case 1:
                plot_point_real(screen, op.second.real_x, op.second.real_y, op.colour);
                break;
            case 2:
                fill_box_relative(screen, op.second.x, op.second.y, op.dx2, op.dy2, op.colour);
                break;
            case 3:
                line_relative_real(screen, op.second.real_x, op.second.real_y, op.colour);
                break;
            case 4:
                draw_line(screen, op.first, op.second, op.colour, op.style, op.kind);
                break;
            default:
                screen.clear_screen();
                break;
        }
    } catch (const RunError& error) {
        return error.number;
    }
    return std::nullopt;
}

constexpr int16_t Modes[] = {12, 13, 1, 2, 7, 8, 9, 10, 11, 3, 4, 0, 12, 12, 13, 9};
constexpr const char* Adapters[] = {"vga", "ega64", "hercules", "olivetti",
                                    "ega", "cga",   "vga",      "vga"};

// Framebuffers and the model's pixels are reused from execution to execution: each execution's
// screen is new, but its framebuffer takes over the storage an earlier execution left for the
// same mode. A mode's size never changes, so the storage stays exactly as large as the picture
// and a write past its end is still caught.
std::array<Framebuffer, 14> spare_framebuffers;
std::vector<uint8_t> model_pixels;

// Lends the mode's spare storage to a screen for one execution and takes it back; selecting the
// mode sizes and clears it as it would a new framebuffer.
class LentFramebuffer {
  public:
    LentFramebuffer(Screen& screen, int16_t mode)
        : screen_(screen), spare_(spare_framebuffers.at(static_cast<size_t>(mode))) {
        std::swap(screen_.framebuffer(), spare_);
    }
    ~LentFramebuffer() { give_back(); }
    LentFramebuffer(const LentFramebuffer&) = delete;
    LentFramebuffer& operator=(const LentFramebuffer&) = delete;
    // The screen is left with the empty framebuffer a new one has in the text mode.
    void give_back() {
        if (lent_) std::swap(screen_.framebuffer(), spare_);
        lent_ = false;
    }

  private:
    Screen& screen_;
    Framebuffer& spare_;
    bool lent_ = true;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    const uint8_t setup = in.byte();
    Screen screen(*display_caps_for(Adapters[setup >> 5]));
    const int16_t mode = Modes[setup & 15];
    LentFramebuffer lent(screen, mode);
    try {
        screen.select_mode(mode);
    } catch (const RunError& error) {
        if (error.number != IllegalFunctionCall) std::abort();
        return 0;
    }
    if (!screen.graphics_mode()) {
        // The text mode: every drawing operation is refused and draws nothing.
        lent.give_back();
        const Operation op = decode(in);
        if (op.what != 5 && real_run(op, screen) != IllegalFunctionCall) std::abort();
        return 0;
    }

    const Framebuffer& framebuffer = screen.framebuffer();
    model_pixels.assign(framebuffer.pixels().begin(), framebuffer.pixels().end());
    for (int operation = 0; operation < 48 && in.left(); ++operation) {
        const Operation op = decode(in);
        Model model{model_pixels, framebuffer.width(), screen.drawing_state().clip_rect};
        Point current = screen.drawing_state().current_point;
        const auto expected_error = model_run(op, screen, model, current);
        const auto error = real_run(op, screen);
        if (error != expected_error) std::abort();
        // After a refusal the program ends; what was drawn before it no longer matters.
        if (error) return 0;
        if (screen.drawing_state().current_point != current) std::abort();
        if (screen.drawing_state().style != Solid) std::abort();
        if (!std::equal(model.pixels.begin(), model.pixels.end(), framebuffer.pixels().begin(),
                        framebuffer.pixels().end()))
            std::abort();
    }
    return 0;
}
