// Numbers: reading a number from text, and the conversions between reals and 16-bit integers
// and singles. Reals are held in extended precision (long double); every conversion rounds to
// nearest, ties to even, and raises "Overflow" rather than giving an out-of-range value.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "services/text/text.h"

namespace dayring {

// Reads a decimal or radix (&H, &O, &) number at the start of the text; anything after it is
// ignored and a text that does not begin with a number gives 0. Only the first 128 bytes count
// (after leading blanks, tabs and line feeds when the text is that long). A decimal keeps its
// first 19 significant digits, scaled by the power of ten in one extended-precision multiply
// and rounded once to double; the result is never infinite or NaN. Raises 6 for a value beyond
// a double or a bad radix form, 13 for a type suffix (% & @) the number does not fit.
// Allocates nothing.
double parse_number(std::string_view text, Here where = Here::current());
inline double parse_number(const Text& text, Here where = Here::current()) {
    return parse_number(text.view(), where);
}
inline double parse_number(const char* text, Here where = Here::current()) {
    return parse_number(std::string_view(text), where);
}

// Nearest integer, ties to even; outside -32768..32767 (or not a number) raises 6.
inline int16_t round_to_int16(long double value, Here where = Here::current());
// Nearest single, ties to even; beyond the largest finite single raises 6.
inline float round_to_single(long double value, Here where = Here::current());

// Raises 6; kept out of line so the conversions below stay small enough to inline.
[[noreturn]] void raise_overflow(Here where);

// Every drawing coordinate passes here, so it is inline and cheap: rint rounds in the unit's
// current mode, which the program keeps at nearest-even, and compiles to one instruction.
inline int16_t round_to_int16(long double value, Here where) {
    const long double rounded = std::rint(value);
    // Through double: an exact integer converts without switching the unit's rounding mode.
    if (rounded >= -32768.0L && rounded <= 32767.0L) [[likely]]  // false for NaN too
        return static_cast<int16_t>(static_cast<double>(rounded));
    raise_overflow(where);
}

// One rounding, straight from the extended value: going through double first could turn a value
// just off a halfway point into an exact tie.
inline float round_to_single(long double value, Here where) {
    if (value != value) [[unlikely]]
        raise_overflow(where);
    const float single = static_cast<float>(value);
    if (single > std::numeric_limits<float>::max() || single < -std::numeric_limits<float>::max())
        [[unlikely]]
        raise_overflow(where);
    return single;
}

}  // namespace dayring
