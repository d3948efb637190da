// The documents' coordinates: a tenth of a unit, rounded as the decimal digits of the value
// are, never as a product that has already been rounded.
#include "render/svg_writer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>

namespace dayring::render {
namespace {

// What the coordinates have always been: std::to_chars to one decimal, ".0" and "-0" dropped.
std::string reference(double value) {
    char text[400];
    const auto end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1).ptr;
    std::string result(text, end);
    if (result.ends_with(".0")) result.resize(result.size() - 2);
    if (result == "-0") result = "0";
    return result;
}

std::string tenths(double value) {
    std::string out = "x";  // appended to what is there
    append_tenths(out, value);
    return out.substr(1);
}

TEST(SvgNumbers, TiesGoToEvenAndSmallNegativesAreZero) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {0.04, "0"},
        {-0.04, "0"},
        {0.05, "0.1"},
        {-0.05, "-0.1"},  // 0.05 lies just above a twentieth
        {0.25, "0.2"},
        {0.75, "0.8"},
        {-0.25, "-0.2"},
        {0.35, "0.3"},
        {12, "12"},
        {-12.96, "-13"},
        {799.95, "800"},
        {1599.25, "1599.2"},
        {1e15, "1000000000000000"},
        {-2.5e15, "-2500000000000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(tenths(c.value), c.text) << c.value;
}

TEST(SvgNumbers, AgreeWithTheDecimalDigitsEverywhere) {
    std::mt19937_64 random(20261231);
    std::uniform_real_distribution<double> spread(-1.0, 1.0);
    for (int i = 0; i < 200000; ++i) {
        // Every size a picture's coordinates take and far beyond, and the ties and their
        // neighbours one step either side.
        const double scale = std::pow(10.0, i % 18);
        const double value = spread(random) * scale;
        const double tie = std::round(value * 20) / 20;
        for (const double v : {value, tie, std::nextafter(tie, 1e300), std::nextafter(tie, -1e300)})
            ASSERT_EQ(tenths(v), reference(v)) << v;
    }
    constexpr double Infinity = std::numeric_limits<double>::infinity();
    for (const double v : {std::nan(""), Infinity, -Infinity, 1e300, -4e18})
        EXPECT_EQ(tenths(v), reference(v)) << v;
}

}  // namespace
}  // namespace dayring::render
