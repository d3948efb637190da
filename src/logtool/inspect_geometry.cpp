/*
 * Follows the dial run from day to day, takes the pixels each day's hour marks cover and holds
 * them against a screen size. Each dial is worked from the one before, so the days must be walked
 * in order from the first. A ring point that overflows ends the walk, and what was gathered before
 * it is kept.
 */
#include "logtool/inspect_geometry.h"

#include <algorithm>
#include <cstdio>

#include "services/screen/screen_modes.h"

namespace dayring::logtool {

PixelBox ring_box(const Settings& settings, const DayDial& dial) {
    // The edges start inside out, so the first mark replaces all four.
    PixelBox box{32767, 32767, -32768, -32768};
    for (int mark = 0; mark < HourMarks; ++mark) {
        const RingPoint point = hour_mark(dial, settings.aspect, mark);
        const int x = point.x;
        const int y = point.y;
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
        if (day > 0) dial = next_day_dial(settings, dial);
        PixelBox box;
        try {
            box = ring_box(settings, dial);
        } catch (const RunError& error) {
            // The extent and the count of outside days then cover only the days before this one.
            placed.overflow = error;
            placed.overflow_day = day;
            return placed;
        }
        placed.extent = {
            std::min(placed.extent.left, box.left), std::min(placed.extent.top, box.top),
            std::max(placed.extent.right, box.right), std::max(placed.extent.bottom, box.bottom)};
        // The count is tested before it is raised, so only the first day outside leaves its number
        // and box.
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
    if (size.width * 3 == size.height * 4) return {};
    char text[32];
    // A 640 x 350 mode gives 1400 / 1920, written 0.729167; 640 x 480 has already returned empty
    // above.
    std::snprintf(text, sizeof text, "%.6g", 4.0 * size.height / (3.0 * size.width));
    return text;
}

}  // namespace dayring::logtool
