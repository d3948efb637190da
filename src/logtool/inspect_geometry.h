// Where the dial run puts each day's ring of hour marks, worked exactly as the run draws it: the
// check asks whether the days fit the screen, the fit searches for settings that make them fit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/config.h"
#include "dial/ring_geometry.h"
#include "services/text/run_error.h"

namespace dayring::logtool {

// A rectangle of pixels, edges included.
struct PixelBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool inside(int width, int height) const {
        return left >= 0 && top >= 0 && right < width && bottom < height;
    }
};

// The pixels the day's 24 hour marks cover (each a 5 x 5 square from its ring point, see
// dial/ring_geometry.h). A ring point outside the 16-bit range raises Overflow, as it does in
// the run.
PixelBox ring_box(const Settings& settings, const DayDial& dial);

// The rings of a number of days against a screen of the given size.
struct DialsOnScreen {
    uint64_t outside = 0;        // days whose ring does not lie whole on the screen
    uint64_t first_outside = 0;  // the first of them (counted from 0)
    PixelBox first_outside_box;
    PixelBox extent;                   // of all the rings together
    std::optional<RunError> overflow;  // a ring point beyond 16 bits, which stops the run
    uint64_t overflow_day = 0;
};
DialsOnScreen place_dials(const Settings& settings, uint64_t days, int width, int height);

// The size of a graphics mode of the mode table; nullopt for the text mode and modes it does
// not list.
struct ModeSize {
    int width = 0;
    int height = 0;
};
std::optional<ModeSize> graphics_mode_size(int16_t mode);

// The vertical scale that draws a round dial when the mode's picture fills a 4:3 screen:
// height / width x 4 / 3, as the text written for ASPECT (empty when the pixels are square).
std::string round_dial_aspect(const ModeSize& size);

}  // namespace dayring::logtool
