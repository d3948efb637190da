/*
 * Works out which pixels the rings of a log's days cover, without drawing them. A dial starts from
 * the settings and is moved on day by day in place, so the days must be taken in order; each ring
 * is reduced to a box that is tested against the screen. Sums wrap at 16 bits, while rounding a
 * mark's position can raise an error, which ends the walk.
 */
#include "logtool/inspect_geometry.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "services/screen/screen_modes.h"
#include "services/text/number.h"

namespace dayring::logtool {

namespace {

// The ring's constants as the run holds them: pi is the single nearest 3.14159, widened.
constexpr long double Pi = static_cast<double>(3.14159f);
constexpr float RingTurn = 2.0f;
constexpr float HoursPerDay = 24.0f;
constexpr int16_t SmallestDayRadius = 50;
// Added to a mark's left and top to give its last pixel, so a mark is 5 pixels wide.
constexpr int MarkSide = 4;

struct RingAngles {
    std::array<long double, 24> cosine{};
    std::array<long double, 24> sine{};
    RingAngles() {
        for (int16_t h = 0; h < 24; ++h) {
            // Hour 0 lies to the right of the centre and hour 6 below it, as y grows downwards.
            const long double angle = static_cast<long double>(h) * RingTurn / HoursPerDay * Pi;
            cosine[h] = std::cos(angle);
            sine[h] = std::sin(angle);
        }
    }
};

const RingAngles& ring_angles() {
    static const RingAngles angles;
    return angles;
}

// 32767 + 1 becomes -32768 instead of raising an error.
int16_t wrapped(int value) { return static_cast<int16_t>(value); }

}  // namespace

DayDial first_dial(const Settings& settings) {
    return {settings.start_x, settings.start_y, settings.radius};
}

void move_to_next_day(const Settings& settings, DayDial& dial) {
    dial.radius = wrapped(dial.radius + settings.radius_change);
    // A radius of 60 with a change of -20 becomes 50, not 40. The first day's radius has no such
    // limit.
    if (dial.radius < SmallestDayRadius) dial.radius = SmallestDayRadius;
    dial.centre_x = wrapped(dial.centre_x + settings.x_offset);
    dial.centre_y = wrapped(dial.centre_y + settings.y_offset);
}

PixelBox ring_box(const Settings& settings, const DayDial& dial) {
    const RingAngles& angles = ring_angles();
    PixelBox box{32767, 32767, -32768, -32768};
    for (int h = 0; h < 24; ++h) {
        const int x = round_to_int16(dial.centre_x + angles.cosine[h] * dial.radius);
        // The aspect scales the centre as well as the radius: centre 100, radius 50 and aspect 0.5
        // put the lowest mark at 75.
        const int y =
            round_to_int16((dial.centre_y + angles.sine[h] * dial.radius) * settings.aspect);
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x + MarkSide);
        box.bottom = std::max(box.bottom, y + MarkSide);
    }
    return box;
}

DialsOnScreen place_dials(const Settings& settings, uint64_t days, int width, int height) {
    DialsOnScreen placed;
    placed.extent = {32767, 32767, -32768, -32768};
    DayDial dial = first_dial(settings);
    for (uint64_t day = 0; day < days; ++day) {
        if (day > 0) move_to_next_day(settings, dial);
        PixelBox box;
        try {
            box = ring_box(settings, dial);
        } catch (const RunError& error) {
            // The extent then covers only the days before this one.
            placed.overflow = error;
            placed.overflow_day = day;
            return placed;
        }
        placed.extent = {
            std::min(placed.extent.left, box.left), std::min(placed.extent.top, box.top),
            std::max(placed.extent.right, box.right), std::max(placed.extent.bottom, box.bottom)};
        // Every day outside is counted, but only the first is recorded.
        if (!box.inside(width, height) && placed.outside++ == 0) {
            placed.first_outside = day;
            placed.first_outside_box = box;
        }
    }
    return placed;
}

std::optional<ModeSize> graphics_mode_size(int16_t mode) {
    const ScreenMode* row = find_screen_mode(mode);
    if (row == nullptr || row->is_text()) return std::nullopt;
    return ModeSize{row->width, row->height};
}

std::string round_dial_aspect(const ModeSize& size) {
    // Whole numbers make the test exact: 640 x 480 gives 1920 on both sides, and the empty text
    // means that no correction is needed.
    if (size.width * 3 == size.height * 4) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", 4.0 * size.height / (3.0 * size.width));
    return text;
}

}  // namespace dayring::logtool
