// Where everything of a labelled picture goes, worked out once in plain values before anything
// is painted: the header, the legend, a grid (from seven days a calendar of weeks) of titled
// dials with their hour numbers, spokes or dots and busiest minute. The painters (Cairo for
// PNG and PDF, the SVG writer, the HTML page) only draw what this says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "render/summary.h"

namespace dayring::render {

enum class Scale { Linear, Sqrt, Log };
enum class Style { Spokes, Dots };
enum class Theme { Dark, Light };

struct LayoutOptions {
    double width = 1600;  // units: pixels in a PNG, points in SVG, half-points in PDF
    Scale scale = Scale::Sqrt;
    Style style = Style::Spokes;
    Theme theme = Theme::Dark;
    bool typical_day = false;
    bool week_starts_sunday = false;
    std::vector<std::string> names;  // of the logs, for the header
    std::string zone;                // the zone the times are in, for the header
    // Minutes drawn as one spoke: more than 1 keeps a page of very many days small.
    int minutes_per_spoke = 1;
    // Each rule's part of a spoke on its own, even next to a part of the same colour.
    bool rules_apart = false;
};

struct Point {
    double x = 0;
    double y = 0;
};

struct Box {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

struct Colour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const Colour&) const = default;
};

enum class Anchor { Start, Middle, End };

// A line of text: at is the left, middle or right end of its baseline.
struct Label {
    Point at;
    std::string text;
    double size = 12;  // the font's size in units
    Anchor anchor = Anchor::Start;
    Colour colour;
    bool bold = false;
};

// A spoke's point, in single precision: a picture holds hundreds of thousands of them.
struct SpokePoint {
    float x = 0;
    float y = 0;
    SpokePoint() = default;
    SpokePoint(Point point) : x(static_cast<float>(point.x)), y(static_cast<float>(point.y)) {}
    operator Point() const { return {x, y}; }
};

struct Segment {
    SpokePoint outer;
    SpokePoint inner;
};

// One rule's part of a dial's spokes (rule 0: the plain records), or its dots.
struct RuleMarks {
    int rule = 0;
    Colour colour;
    std::vector<Segment> segments;  // Style::Spokes
    std::vector<SpokePoint> dots;   // Style::Dots
};

struct Busiest {
    int minute = 0;
    uint32_t count = 0;
    Point mark;  // just outside the ring
    Label label;
};

struct Dial {
    int64_t day = 0;       // days since 1970-01-01; the first day's for the typical day
    bool typical = false;  // the sum over all days
    uint64_t records = 0;
    Box cell;
    Point centre;
    double radius = 0;  // of the ring; the spokes run inward from it
    double reach = 0;   // the longest spoke, short of the centre
    double stroke = 1;  // a spoke's width
    double dot_radius = 0.5;
    Label title;
    Label subtitle;
    std::vector<Label> hours;
    std::vector<Segment> hour_ticks;
    std::vector<RuleMarks> marks;  // rules in order, the plain records last; only those drawn
    std::optional<Busiest> busiest;
};

struct LegendEntry {
    int rule = 0;  // 0: the plain records
    Colour colour;
    Box swatch;
    Label text;
    uint64_t count = 0;
};

struct Layout {
    double width = 0;
    double height = 0;
    Colour background;
    Colour text;
    Colour faint;  // rings, ticks, empty days
    Colour ring;
    std::vector<Label> header;
    std::vector<Label> weekdays;  // the calendar's column headings
    std::vector<LegendEntry> legend;
    std::vector<Dial> dials;
    int minutes_per_spoke = 1;
    uint32_t largest_minute = 0;  // the count the longest spoke stands for
};

Layout lay_out(const Summary& summary, const LayoutOptions& options);

// The colour the picture gives a drawing program colour (0..15) in a theme.
Colour rule_colour(int16_t colour, Theme theme);

// Where a time of day lies on a dial: midnight at the bottom, six on the left, noon at the top.
Point dial_point(Point centre, double radius, double fraction);

// Texts the picture writes: "Mon 2026-03-09", "12,345", "13:39".
std::string day_title(int64_t day);
std::string date_text(int64_t day);
std::string count_text(uint64_t count);
std::string minute_text(int minute);
// 0 Monday .. 6 Sunday.
int weekday_of(int64_t day);

}  // namespace dayring::render
