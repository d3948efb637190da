#include "services/number.h"

#include <cmath>

#include "services/run_error.h"

namespace dayring {

int16_t round_to_int16(long double value, Here where) {
    // nearbyint rounds in the current mode, which the program keeps at nearest-even.
    const long double rounded = std::nearbyint(value);
    if (!(rounded >= -32768.0L && rounded <= 32767.0L)) raise_error(ErrorNumber::Overflow, where);
    return static_cast<int16_t>(rounded);
}

float round_to_single(long double value, Here where) {
    if (std::isnan(value)) raise_error(ErrorNumber::Overflow, where);
    const float single = static_cast<float>(value);
    if (std::isinf(single)) raise_error(ErrorNumber::Overflow, where);
    return single;
}

}  // namespace dayring
