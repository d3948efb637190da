#include "dial/ring_geometry.h"

#include <array>
#include <cmath>

namespace dayring {

namespace {

// An hour mark's angle is mark x RingTurn / HoursPerDay x pi, a record's (fraction x RecordTurn
// + RecordStartOffset) x pi, each in extended precision in that order.
constexpr float RingTurn = 2.0f;
constexpr float HoursPerDay = 24.0f;
constexpr double RecordTurn = 2.0;
constexpr double RecordStartOffset = 0.5;

// Cosine and sine of the 24 marks' angles, worked once: the values are those worked each time.
struct RingAngles {
    std::array<long double, HourMarks> cosine{};
    std::array<long double, HourMarks> sine{};
    RingAngles() {
        for (int16_t h = 0; h < HourMarks; ++h) {
            const long double angle = static_cast<long double>(h) * RingTurn / HoursPerDay * RingPi;
            cosine[h] = std::cos(angle);
            sine[h] = std::sin(angle);
        }
    }
};

const RingAngles& ring_angles() {
    static const RingAngles angles;
    return angles;
}

}  // namespace

DayDial first_dial(const Settings& settings) {
    return {settings.start_x, settings.start_y, settings.radius};
}

DayDial next_day_dial(const Settings& settings, const DayDial& dial) {
    DayDial next;
    next.radius = wrapped(dial.radius + settings.radius_change);
    if (next.radius < SmallestDayRadius) next.radius = SmallestDayRadius;
    next.centre_x = wrapped(dial.centre_x + settings.x_offset);
    next.centre_y = wrapped(dial.centre_y + settings.y_offset);
    return next;
}

DayDial dial_of_day(const Settings& settings, uint64_t day) {
    // Wrapping round is arithmetic modulo 2^16, so n moves add n times the offset at once.
    const auto moved = [day](int16_t start, int16_t offset) {
        return static_cast<int16_t>(
            static_cast<uint16_t>(static_cast<uint64_t>(static_cast<uint16_t>(start)) +
                                  day * static_cast<uint64_t>(static_cast<uint16_t>(offset))));
    };
    DayDial dial = first_dial(settings);
    // Once a move leaves the radius as it is, every further move does too.
    for (uint64_t at = 0; at < day; ++at) {
        const int16_t radius = next_day_dial(settings, dial).radius;
        if (radius == dial.radius) break;
        dial.radius = radius;
    }
    dial.centre_x = moved(settings.start_x, settings.x_offset);
    dial.centre_y = moved(settings.start_y, settings.y_offset);
    return dial;
}

int16_t hour_mark_x(const DayDial& dial, int mark, Here where) {
    return round_to_int16(dial.centre_x + ring_angles().cosine[mark] * dial.radius, where);
}

int16_t hour_mark_y(const DayDial& dial, float aspect, int mark, Here where) {
    return round_to_int16((dial.centre_y + ring_angles().sine[mark] * dial.radius) * aspect, where);
}

DotDirection dot_direction(double fraction) {
    const long double angle =
        (static_cast<long double>(fraction) * RecordTurn + RecordStartOffset) * RingPi;
    return {std::cos(angle), std::sin(angle)};
}

}  // namespace dayring
