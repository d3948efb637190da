// parse_number over arbitrary bytes: a finite value, or one of its two refusals (6 for a value
// beyond a double or a bad radix form, 13 for a type suffix the number does not fit).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "services/text/number.h"
#include "services/text/run_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const double value = dayring::parse_number(text);
        if (!std::isfinite(value)) std::abort();
        // The same bytes read the same way again: the reader keeps no state.
        const double again = dayring::parse_number(text);
        if (std::memcmp(&value, &again, sizeof value) != 0) std::abort();
    } catch (const dayring::RunError& error) {
        using dayring::ErrorNumber;
        if (error.number != static_cast<uint16_t>(ErrorNumber::Overflow) &&
            error.number != static_cast<uint16_t>(ErrorNumber::TypeMismatch))
            std::abort();
    }
    return 0;
}
