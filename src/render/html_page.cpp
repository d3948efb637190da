#include "render/html_page.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string_view>

#include "render/svg_writer.h"

namespace dayring::render {

extern const char PageTemplate[];

namespace {

// Room kept for what the bound's arithmetic does not count: the last entries and brackets.
constexpr size_t Slack = 4096;
// The rules a tooltip names at most, the busiest of its minute.
constexpr size_t TooltipRules = 12;

std::string colour_text(Colour colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// A JSON string that can stand inside a <script> element: < is written as \u003c, so no text of
// a log can close the element.
void json_string(std::string& out, std::string_view raw) {
    const std::string text = valid_utf8(raw);
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || c == '<' || c == '>' || c == '&') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}

// One dial's minutes: for every spoke with records its count and its rules' counts.
void dial_minutes(std::string& out, const Dial& dial, const std::vector<const DayCounts*>& days,
                  int step) {
    std::vector<uint32_t> totals(MinutesPerDay, 0);
    // per spoke and rule: few rules match in a spoke, so a map of them
    std::vector<std::map<int, uint32_t>> by_rule(MinutesPerDay);
    for (const DayCounts* day : days) {
        if (!dial.typical && day->day != dial.day) continue;
        for (int minute = 0; minute < MinutesPerDay; ++minute) {
            const uint32_t count = day->minutes[static_cast<size_t>(minute)];
            if (count == 0) continue;
            const size_t spoke = static_cast<size_t>(minute / step * step);
            totals[spoke] += count;
            for (const RuleCount& matched : day->rules_at(minute))
                by_rule[spoke][matched.rule] += matched.count;
        }
    }
    out += '{';
    bool first = true;
    for (size_t spoke = 0; spoke < totals.size(); ++spoke) {
        if (totals[spoke] == 0) continue;
        if (!first) out += ',';
        first = false;
        out += '"' + std::to_string(spoke) + "\":[" + std::to_string(totals[spoke]) + ",[";
        // The busiest rules of the spoke, as many as a tooltip shows, and all they matched.
        std::vector<std::pair<int, uint32_t>> rules(by_rule[spoke].begin(), by_rule[spoke].end());
        uint64_t matched = 0;
        for (const auto& rule : rules) matched += rule.second;
        if (rules.size() > TooltipRules) {
            std::stable_sort(rules.begin(), rules.end(),
                             [](const auto& a, const auto& b) { return a.second > b.second; });
            rules.resize(TooltipRules);
            std::sort(rules.begin(), rules.end());
        }
        bool first_rule = true;
        for (const auto& [rule, count] : rules) {
            if (!first_rule) out += ',';
            first_rule = false;
            out += '[' + std::to_string(rule) + ',' + std::to_string(count) + ']';
        }
        out += "]," + std::to_string(matched) + "]";
    }
    out += '}';
}

// The minutes' sample lines, as many as the page's bound leaves room for.
void samples(std::string& out, const Summary& summary, const Layout& layout, size_t room) {
    out += '{';
    bool first = true;
    const int step = layout.minutes_per_spoke;
    for (size_t index = 0; index < layout.dials.size(); ++index) {
        const Dial& dial = layout.dials[index];
        if (dial.typical || dial.records == 0) continue;
        for (int spoke = 0; spoke < MinutesPerDay; spoke += step) {
            std::string entry;
            size_t lines = 0;
            for (int minute = spoke; minute < spoke + step && lines < SamplesPerMinute; ++minute) {
                const auto* kept = summary.samples(dial.day, minute);
                if (!kept) continue;
                for (const std::string& line : *kept) {
                    if (lines == SamplesPerMinute) break;
                    entry += lines++ ? "," : "";
                    json_string(entry, line);
                }
            }
            if (lines == 0) continue;
            std::string whole = (first ? "\"" : ",\"") + std::to_string(index) + ":" +
                                std::to_string(spoke) + "\":[" + entry + "]";
            if (whole.size() > room) {
                out += '}';
                return;
            }
            room -= whole.size();
            out += whole;
            first = false;
        }
    }
    out += '}';
}

void replace(std::string& page, std::string_view mark, const std::string& with) {
    const size_t at = page.find(mark);
    if (at != std::string::npos) page.replace(at, mark.size(), with);
}

}  // namespace

std::string html_page(const Layout& layout, const Summary& summary, const PageOptions& options) {
    std::string data =
        "{\"minutesPerSpoke\":" + std::to_string(layout.minutes_per_spoke) + ",\"rules\":[";
    for (size_t r = 0; r < summary.rules().size(); ++r) {
        const RuleInfo& rule = summary.rules()[r];
        data += r ? ",{\"text\":" : "{\"text\":";
        json_string(data, rule.text);
        data += ",\"colour\":\"" + colour_text(rule_colour(rule.colour, Theme::Dark)) + "\"}";
    }
    data += "],\"dials\":[";
    const auto days = summary.days();
    for (size_t i = 0; i < layout.dials.size(); ++i) {
        const Dial& dial = layout.dials[i];
        data += i ? ",{\"title\":" : "{\"title\":";
        json_string(data, dial.title.text);
        data += ",\"subtitle\":";
        json_string(data, dial.subtitle.text);
        data += ",\"typical\":" + std::string(dial.typical ? "true" : "false") +
                ",\"cx\":" + number(dial.centre.x) + ",\"cy\":" + number(dial.centre.y) +
                ",\"r\":" + number(dial.radius) + ",\"cell\":[" + number(dial.cell.left) + "," +
                number(dial.cell.top) + "," + number(dial.cell.width) + "," +
                number(dial.cell.height) + "],\"minutes\":";
        if (dial.records || dial.typical)
            dial_minutes(data, dial, days, layout.minutes_per_spoke);
        else
            data += "{}";
        data += '}';
    }
    data += "],\"samples\":";

    const bool light = layout.background.red > 128;
    std::string page = PageTemplate;
    std::string title;
    for (const Label& label : layout.header) {
        title = escaped(label.text);
        break;
    }
    replace(page, "@TITLE@", title.empty() ? "dayring" : title + " \u2013 dayring");
    // A browser reloads in whole seconds; 0 would reload without end.
    const std::string every =
        std::to_string(std::max(1L, static_cast<long>(options.reload_seconds + 0.5)));
    replace(page, "@RELOAD@",
            options.reload_seconds > 0 ? "<meta http-equiv=\"refresh\" content=\"" + every + "\">\n"
                                       : std::string());
    replace(page, "@WRITTEN@",
            options.written_at.empty()
                ? std::string()
                : "<div id=\"written\">written " + escaped(options.written_at) + ", again every " +
                      every + " s while the log grows</div>\n");
    for (auto [mark, colour] :
         {std::pair{"@BACKGROUND@", layout.background}, std::pair{"@TEXT@", layout.text},
          std::pair{"@FAINT@", layout.faint}})
        while (page.find(mark) != std::string::npos) replace(page, mark, colour_text(colour));
    replace(page, "@TOOLTIP@", light ? "#f4f4f4" : "#1c1c1c");
    replace(page, "@SVG@", svg_element(layout));
    const size_t used = page.size() + data.size() + Slack;
    std::string lines;
    samples(lines, summary, layout, used < PageBound ? PageBound - used : 0);
    data += lines + "}";
    replace(page, "@DATA@", data);
    return page;
}

}  // namespace dayring::render
