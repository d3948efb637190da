// The dot's coordinates: an extended-precision value rounded to a 16-bit integer by the unit's
// own integer store, which rounds in the unit's mode (kept at nearest-even) in one instruction.
// It gives what round_to_int16 gives, value for value, in a fraction of the time; every record
// asks for two.
#pragma once

#include <cmath>
#include <cstdint>

#include "services/text/number.h"

namespace dayring {

// The nearest integer, ties to even, into result; false when it lies outside -32768..32767 or
// the value is not a number.
inline bool store_int16(long double value, int16_t& result) noexcept {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // A 32-bit store: anything beyond it stores the one out-of-range pattern, INT32_MIN.
    int32_t stored;
    asm("fistpl %0" : "=m"(stored) : "t"(value) : "st");
    if (stored < -32768 || stored > 32767) return false;
    result = static_cast<int16_t>(stored);
    return true;
#else
    const long double rounded = std::rint(value);
    if (!(rounded >= -32768.0L && rounded <= 32767.0L)) return false;
    result = static_cast<int16_t>(static_cast<double>(rounded));
    return true;
#endif
}

// As round_to_int16: raises 6 at where outside the range.
inline int16_t round_dot(long double value, Here where = Here::current()) {
    int16_t result;
    if (store_int16(value, result)) [[likely]]
        return result;
    raise_overflow(where);
}

}  // namespace dayring
