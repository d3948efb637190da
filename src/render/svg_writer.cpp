#include "render/svg_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "render/on_threads.h"

namespace dayring::render {

namespace {

// Threads that write the dials at most.
constexpr size_t MostWriters = 8;

std::string number(double value) {
    std::string text;
    append_tenths(text, value);
    return text;
}

std::string colour_text(Colour colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

class Writer {
  public:
    explicit Writer(const Layout& layout) : layout_(layout) {}

    std::string write() {
        const std::string width = number(layout_.width), height = number(layout_.height);
        out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" +
                height + "\" viewBox=\"0 0 " + width + " " + height +
                "\" font-family=\"DejaVu Sans, Verdana, sans-serif\">\n";
        out_ += "<rect class=\"background\" width=\"100%\" height=\"100%\" fill=\"" +
                colour_text(layout_.background) + "\"/>\n";
        out_ += "<g class=\"header\">\n";
        for (const Label& label : layout_.header) text(label);
        out_ += "</g>\n<g class=\"legend\">\n";
        for (const LegendEntry& entry : layout_.legend) {
            out_ += "<g class=\"legend-entry\" data-rule=\"" + std::to_string(entry.rule) +
                    "\" data-count=\"" + std::to_string(entry.count) + "\">";
            // Room for the pointer over the entry's text as well as its swatch.
            const double reach =
                entry.swatch.width * 1.6 +
                entry.text.size * 0.62 * static_cast<double>(entry.text.text.size());
            out_ += "<rect x=\"" + number(entry.swatch.left) + "\" y=\"" +
                    number(entry.swatch.top - 2) + "\" width=\"" + number(reach) + "\" height=\"" +
                    number(entry.swatch.height + 4) + "\" fill=\"#000\" fill-opacity=\"0\"/>";
            out_ += "<rect x=\"" + number(entry.swatch.left) + "\" y=\"" +
                    number(entry.swatch.top) + "\" width=\"" + number(entry.swatch.width) +
                    "\" height=\"" + number(entry.swatch.height) + "\" fill=\"" +
                    colour_text(entry.colour) + "\"/>";
            text(entry.text);
            out_ += "</g>\n";
        }
        out_ += "</g>\n";
        for (const Label& label : layout_.weekdays) text(label);
        // Each dial's text on its own, several at once, then put together in their order.
        std::vector<std::string> dials(layout_.dials.size());
        on_threads(dials.size(), MostWriters, [&](size_t i) {
            Writer writer(layout_);
            writer.dial(layout_.dials[i], i);
            dials[i] = std::move(writer.out_);
        });
        size_t size = out_.size() + 7;
        for (const std::string& dial : dials) size += dial.size();
        out_.reserve(size);
        for (const std::string& dial : dials) out_ += dial;
        out_ += "</svg>\n";
        return std::move(out_);
    }

  private:
    void text(const Label& label) {
        out_ += "<text x=\"" + number(label.at.x) + "\" y=\"" + number(label.at.y) +
                "\" font-size=\"" + number(label.size) + "\" fill=\"" + colour_text(label.colour) +
                "\"";
        if (label.anchor == Anchor::Middle) out_ += " text-anchor=\"middle\"";
        if (label.anchor == Anchor::End) out_ += " text-anchor=\"end\"";
        if (label.bold) out_ += " font-weight=\"bold\"";
        out_ += '>';
        out_ += escaped(label.text);
        out_ += "</text>\n";
    }

    void dial(const Dial& dial, size_t index) {
        out_ += "<g class=\"dial" + std::string(dial.typical ? " typical" : "") +
                std::string(dial.records || dial.typical ? "" : " empty") + "\" id=\"dial-" +
                std::to_string(index) + "\" data-day=\"" + std::to_string(dial.day) +
                "\" data-cx=\"" + number(dial.centre.x) + "\" data-cy=\"" + number(dial.centre.y) +
                "\" data-r=\"" + number(dial.radius) + "\">\n";
        // The whole cell takes the pointer, not only what is drawn in it.
        out_ += "<rect class=\"cell\" x=\"" + number(dial.cell.left) + "\" y=\"" +
                number(dial.cell.top) + "\" width=\"" + number(dial.cell.width) + "\" height=\"" +
                number(dial.cell.height) + "\" fill=\"#000\" fill-opacity=\"0\"/>\n";
        text(dial.title);
        text(dial.subtitle);
        out_ += "<circle class=\"ring\" cx=\"" + number(dial.centre.x) + "\" cy=\"" +
                number(dial.centre.y) + "\" r=\"" + number(dial.radius) +
                "\" fill=\"none\" stroke=\"" +
                colour_text(dial.records ? layout_.ring : layout_.faint) + "\"/>\n";
        out_ += "<path class=\"hour-ticks\" stroke=\"" +
                colour_text(dial.records ? layout_.ring : layout_.faint) + "\" d=\"";
        path(dial.hour_ticks);
        out_ += "\"/>\n";
        for (const Label& hour : dial.hours) text(hour);
        // A rule the legend does not list cannot be hidden on its own: the marks of all such
        // rules go as one path of each colour, so that thousands of rules matched over many
        // days do not make a path each per day.
        std::vector<RuleMarks> unlisted;
        for (const RuleMarks& marks : dial.marks) {
            if (listed(marks.rule)) {
                if (marks.rule == 0) rule_marks(unlisted, dial);
                rule_marks(marks, "marks rule-" + std::to_string(marks.rule),
                           std::to_string(marks.rule), dial);
                continue;
            }
            auto group = std::find_if(unlisted.begin(), unlisted.end(),
                                      [&](const RuleMarks& m) { return m.colour == marks.colour; });
            if (group == unlisted.end())
                group = unlisted.insert(unlisted.end(), RuleMarks{0, marks.colour, {}, {}});
            group->segments.insert(group->segments.end(), marks.segments.begin(),
                                   marks.segments.end());
            group->dots.insert(group->dots.end(), marks.dots.begin(), marks.dots.end());
        }
        rule_marks(unlisted, dial);
        if (dial.busiest) {
            out_ += "<circle class=\"busiest\" data-minute=\"" +
                    std::to_string(dial.busiest->minute) + "\" cx=\"" +
                    number(dial.busiest->mark.x) + "\" cy=\"" + number(dial.busiest->mark.y) +
                    "\" r=\"" + number(dial.stroke * 1.5 + 1.5) + "\" fill=\"" +
                    colour_text(layout_.text) + "\"/>\n";
            text(dial.busiest->label);
        }
        out_ += "</g>\n";
    }

    // Whether the legend lists `rule` (0: the plain records, always listed).
    bool listed(int rule) const {
        return rule == 0 ||
               std::any_of(layout_.legend.begin(), layout_.legend.end(),
                           [rule](const LegendEntry& entry) { return entry.rule == rule; });
    }

    // The marks of the rules the legend does not list, a path of each colour; then none is left.
    void rule_marks(std::vector<RuleMarks>& unlisted, const Dial& dial) {
        for (const RuleMarks& marks : unlisted) rule_marks(marks, "marks more-rules", {}, dial);
        unlisted.clear();
    }

    // One rule's spokes and dots as a path each, of `classes`, with `rule` as its data-rule.
    void rule_marks(const RuleMarks& marks, const std::string& classes, const std::string& rule,
                    const Dial& dial) {
        const std::string data_rule = rule.empty() ? "" : "\" data-rule=\"" + rule;
        if (!marks.segments.empty()) {
            out_ += "<path class=\"" + classes + data_rule + "\" fill=\"none\" stroke=\"" +
                    colour_text(marks.colour) + "\" stroke-width=\"" + number(dial.stroke) +
                    "\" d=\"";
            path(marks.segments);
            out_ += "\"/>\n";
        }
        if (!marks.dots.empty()) {
            // Each dot a closed zero-length stroke with round caps: a disc, in few bytes.
            out_ += "<path class=\"" + classes + data_rule + "\" fill=\"none\" stroke=\"" +
                    colour_text(marks.colour) + "\" stroke-linecap=\"round\" stroke-width=\"" +
                    number(2 * dial.dot_radius) + "\" d=\"";
            for (const SpokePoint& dot : marks.dots) point('M', dot), out_ += "h0";
            out_ += "\"/>\n";
        }
    }

    void path(const std::vector<Segment>& segments) {
        for (const Segment& segment : segments)
            point('M', segment.outer), point('L', segment.inner);
    }

    void point(char command, Point at) {
        out_ += command;
        append_tenths(out_, at.x);
        out_ += ' ';
        append_tenths(out_, at.y);
    }

    const Layout& layout_;
    std::string out_;
};

}  // namespace

void append_tenths(std::string& out, double value) {
    // A double times ten is exact in an extended type of 64 digits or more (53 + 4 bits), so
    // its rounding to a whole number of tenths is that of its decimal digits: to nearest, a tie
    // to even, as std::to_chars rounds, for a small part of the cost.
    if constexpr (std::numeric_limits<long double>::digits >= 64) {
        if (std::fabs(value) < 1e15) {
            const long double tenths = static_cast<long double>(value) * 10;
            auto whole = static_cast<int64_t>(tenths);  // towards zero
            const long double rest = std::fabs(tenths - static_cast<long double>(whole));
            if (rest > 0.5L || (rest == 0.5L && whole % 2 != 0)) whole += tenths < 0 ? -1 : 1;
            if (whole == 0) {
                out += '0';
                return;
            }
            if (whole < 0) out += '-';
            const uint64_t size =
                whole < 0 ? 0 - static_cast<uint64_t>(whole) : static_cast<uint64_t>(whole);
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, size / 10).ptr;
            out.append(digits, end);
            if (size % 10 != 0) {
                out += '.';
                out += static_cast<char>('0' + size % 10);
            }
            return;
        }
    }
    char text[352];
    const auto end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1).ptr;
    std::string_view result(text, static_cast<size_t>(end - text));
    if (result.ends_with(".0")) result.remove_suffix(2);
    out += result == "-0" ? "0" : result;
}

std::string svg_element(const Layout& layout) { return Writer(layout).write(); }

std::string svg_document(const Layout& layout) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + svg_element(layout);
}

std::string escaped(std::string_view raw) {
    const std::string text = valid_utf8(raw);
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                // Control characters are not allowed in XML 1.0; a log may hold them.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
                    out += "\xef\xbf\xbd";
                else
                    out += c;
        }
    }
    return out;
}

}  // namespace dayring::render
