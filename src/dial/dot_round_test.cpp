#include "dial/dot_round.h"

#include "tests/test_random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace dayring {
namespace {

// The rounding every other coordinate takes: rint, then through double to the integer.
std::optional<int16_t> reference(long double value) {
    const long double rounded = std::rint(value);
    if (!(rounded >= -32768.0L && rounded <= 32767.0L)) return std::nullopt;
    return static_cast<int16_t>(static_cast<double>(rounded));
}

std::optional<int16_t> stored(long double value) {
    int16_t result;
    if (!store_int16(value, result)) return std::nullopt;
    return result;
}

using testing::Random;

// Every dot is a centre plus a cosine or sine times a radius, all of 16-bit integers, worked in
// extended precision: the integer store agrees with the reference on millions of them, on every
// halfway point and its neighbours, at the ends of the range and beyond.
TEST(DotRound, IntegerStoreAgreesWithTheReference) {
    Random random{31337};
    std::vector<long double> values;
    for (int i = 0; i < 4000000; ++i) {
        const auto centre = static_cast<int16_t>(random.next());
        const auto radius =
            static_cast<int16_t>(random.next() % 4 == 0 ? random.next() : random.next() % 600);
        const long double angle = random.unit() * 6.283185307179586L;
        values.push_back(centre + std::cos(angle) * radius);
        values.push_back(centre + std::sin(angle) * radius);
    }
    for (int k = -33000; k <= 33000; ++k) {
        const long double half = k + 0.5L;
        values.push_back(half);
        values.push_back(std::nextafter(half, -INFINITY));
        values.push_back(std::nextafter(half, INFINITY));
        values.push_back(k);
        values.push_back(-half);
    }
    const long double edges[] = {32767.0L,
                                 32767.5L,
                                 -32768.0L,
                                 -32768.5L,
                                 32768.0L,
                                 -32769.0L,
                                 2147483647.0L,
                                 2147483648.0L,
                                 -2147483648.0L,
                                 -2147483649.0L,
                                 1e30L,
                                 -1e30L,
                                 0.0L,
                                 -0.0L,
                                 0.5L,
                                 -0.5L,
                                 1.5L,
                                 -1.5L,
                                 std::numeric_limits<long double>::denorm_min(),
                                 std::numeric_limits<long double>::infinity(),
                                 -std::numeric_limits<long double>::infinity(),
                                 std::numeric_limits<long double>::quiet_NaN()};
    for (const long double edge : edges) {
        values.push_back(edge);
        values.push_back(std::nextafter(edge, -INFINITY));
        values.push_back(std::nextafter(edge, INFINITY));
    }
    for (const long double value : values) ASSERT_EQ(stored(value), reference(value)) << value;
}

}  // namespace
}  // namespace dayring
