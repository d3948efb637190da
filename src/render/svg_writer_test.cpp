// The documents' coordinates: a tenth of a unit, rounded as the decimal digits of the value
// are, never as a product that has already been rounded; and the paths a dial's marks go in.
#include "render/svg_writer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <regex>

#include "platform/host_time_zone.h"
#include "render/layout.h"
#include "render/summary.h"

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

// Counts the mark paths of one day's dial by their class, and the spokes ("M") they hold.
struct DialPaths {
    std::map<std::string, int> paths;
    size_t spokes = 0;
};

DialPaths dial_paths(const std::string& svg, int index) {
    const size_t from = svg.find("id=\"dial-" + std::to_string(index) + "\"");
    const size_t to = svg.find("</g>", from);
    const std::string dial = svg.substr(from, to - from);
    DialPaths found;
    const std::regex mark("<path class=\"(marks [^\"]*)\"[^>]* d=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(dial.begin(), dial.end(), mark);
         it != std::sregex_iterator(); ++it) {
        ++found.paths[(*it)[1]];
        const std::string d = (*it)[2];
        found.spokes += static_cast<size_t>(std::count(d.begin(), d.end(), 'M'));
    }
    return found;
}

TEST(SvgMarks, RulesTheLegendDoesNotListGoAsOnePathOfEachColour) {
    // 300 rules in two colours, each matched in a minute of its own on two days: the legend
    // lists some, and the rest cannot be hidden one by one.
    std::vector<RuleInfo> rules;
    for (int r = 0; r < 300; ++r)
        rules.push_back({"rule " + std::to_string(r), int16_t(r % 2 ? 4 : 14)});
    Summary summary(rules);
    const int64_t monday = days_from_civil(2026, 3, 9);
    for (int day = 0; day < 2; ++day)
        for (int r = 1; r <= 300; ++r) summary.add(monday + day, r, r);
    summary.add(monday, 700, 0, 3);
    const Layout layout = lay_out(summary, {});
    ASSERT_LT(layout.legend.size(), 300u);
    const std::string svg = svg_element(layout);
    for (int day = 0; day < 2; ++day) {
        DialPaths found = dial_paths(svg, day);
        EXPECT_EQ(found.paths["marks more-rules"], 2) << "day " << day;
        // Every rule the legend lists keeps a path of its own that its entry can hide.
        for (const LegendEntry& entry : layout.legend)
            if (entry.rule && entry.count)
                EXPECT_EQ(found.paths["marks rule-" + std::to_string(entry.rule)], 1)
                    << "rule " << entry.rule;
        // No spoke is lost: one a rule, and the plain minute on the first day.
        EXPECT_EQ(found.spokes, 300u + (day == 0 ? 1 : 0)) << "day " << day;
    }
    // With every rule listed, each keeps its own path and nothing is gathered.
    Summary few({{"error", 4}, {"disk", 14}});
    few.add(monday, 1, 1);
    few.add(monday, 2, 2);
    const DialPaths listed = dial_paths(svg_element(lay_out(few, {})), 0);
    EXPECT_EQ(listed.paths, (std::map<std::string, int>{{"marks rule-1", 1}, {"marks rule-2", 1}}));
}

}  // namespace
}  // namespace dayring::render
