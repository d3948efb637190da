#include "render/html_page.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "render/on_threads.h"
#include "render/svg_writer.h"

namespace dayring::render {

extern const char PageTemplate[];

namespace {

// Room kept for what the bound's arithmetic does not count: the last entries and brackets.
constexpr size_t Slack = 4096;
// Threads that write the dials' data at most.
constexpr size_t MostWriters = 8;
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

void append_number(std::string& out, uint64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// A JSON string that can stand inside a <script> element: < is written as \u003c, so no text of
// a log can close the element. A byte that begins no well-formed UTF-8 character is written as
// U+FFFD; runs of bytes that need nothing are copied whole.
void json_string(std::string& out, std::string_view raw) {
    out += '"';
    size_t plain = 0;  // where the run of bytes copied as they are began
    size_t at = 0;
    while (at < raw.size()) {
        const auto byte = static_cast<unsigned char>(raw[at]);
        if (byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\' && byte != '<' &&
            byte != '>' && byte != '&') {
            ++at;
            continue;
        }
        if (byte >= 0x80) {
            if (const size_t length = utf8_length(raw, at)) {
                at += length;
                continue;
            }
        }
        out.append(raw.data() + plain, at - plain);
        if (byte >= 0x80) {
            out += "\xef\xbf\xbd";
        } else if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else {
            constexpr char Hex[] = "0123456789abcdef";
            out += "\\u00";
            out += Hex[byte >> 4];
            out += Hex[byte & 0xF];
        }
        plain = ++at;
    }
    out.append(raw.data() + plain, raw.size() - plain);
    out += '"';
}

// One dial's minutes: for every spoke with records its count and its rules' counts.
void dial_minutes(std::string& out, const Dial& dial, const std::vector<const DayCounts*>& days,
                  int step, size_t rule_count) {
    std::vector<const DayCounts*> shown;
    for (const DayCounts* day : days)
        if (dial.typical || day->day == dial.day) shown.push_back(day);
    // The spoke's sums per rule, and which rules it holds (a sum may come round to 0).
    std::vector<uint32_t> sums(rule_count + 1, 0);
    std::vector<char> held(rule_count + 1, 0);
    std::vector<std::pair<int, uint32_t>> rules;
    out += '{';
    bool first = true;
    for (int spoke = 0; spoke < MinutesPerDay; spoke += step) {
        uint32_t total = 0;
        rules.clear();
        for (const DayCounts* day : shown) {
            for (int minute = spoke; minute < std::min(spoke + step, MinutesPerDay); ++minute) {
                const uint32_t count = day->minutes[static_cast<size_t>(minute)];
                if (count == 0) continue;
                total += count;
                for (const RuleCount& matched : day->rules_at(minute)) {
                    const auto rule = static_cast<size_t>(matched.rule);
                    if (!held[rule]) {
                        held[rule] = 1;
                        rules.emplace_back(matched.rule, 0);
                    }
                    sums[rule] += matched.count;
                }
            }
        }
        if (total == 0) {
            for (const auto& rule : rules) {
                sums[static_cast<size_t>(rule.first)] = 0;
                held[static_cast<size_t>(rule.first)] = 0;
            }
            continue;
        }
        std::sort(rules.begin(), rules.end());
        for (auto& rule : rules) {
            const auto at = static_cast<size_t>(rule.first);
            rule.second = sums[at];
            sums[at] = 0;
            held[at] = 0;
        }
        if (!first) out += ',';
        first = false;
        out += '"';
        append_number(out, static_cast<uint64_t>(spoke));
        out += "\":[";
        append_number(out, total);
        out += ",[";
        // The busiest rules of the spoke, as many as a tooltip shows, and all they matched.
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
            out += first_rule ? "[" : ",[";
            first_rule = false;
            append_number(out, static_cast<uint64_t>(rule));
            out += ',';
            append_number(out, count);
            out += ']';
        }
        out += "],";
        append_number(out, matched);
        out += ']';
    }
    out += '}';
}

// A dial's sample lines, each spoke's entry written as it would follow another (",\"0:360\":[...]")
// and where it ends.
struct DialSamples {
    std::string text;
    std::vector<size_t> ends;
};

DialSamples dial_samples(const Summary& summary, const Dial& dial, size_t index, int step) {
    DialSamples kept;
    std::string& out = kept.text;
    for (int spoke = 0; spoke < MinutesPerDay; spoke += step) {
        const size_t begun = out.size();
        out += ",\"";
        append_number(out, index);
        out += ':';
        append_number(out, static_cast<uint64_t>(spoke));
        out += "\":[";
        size_t lines = 0;
        for (int minute = spoke; minute < spoke + step && lines < SamplesPerMinute; ++minute) {
            const auto* lines_kept = summary.samples(dial.day, minute);
            if (!lines_kept) continue;
            for (const std::string& line : *lines_kept) {
                if (lines == SamplesPerMinute) break;
                if (lines++) out += ',';
                json_string(out, line);
            }
        }
        if (lines == 0) {
            out.resize(begun);
            continue;
        }
        out += ']';
        kept.ends.push_back(out.size());
    }
    return kept;
}

// The minutes' sample lines, as many as the page's bound leaves room for, in the dials' order:
// each dial's are written apart, several at once.
void samples(std::string& out, const Summary& summary, const Layout& layout, size_t room) {
    std::vector<DialSamples> dials(layout.dials.size());
    on_threads(dials.size(), MostWriters, [&](size_t index) {
        const Dial& dial = layout.dials[index];
        if (!dial.typical && dial.records != 0)
            dials[index] = dial_samples(summary, dial, index, layout.minutes_per_spoke);
    });
    out += '{';
    bool first = true;
    for (const DialSamples& dial : dials) {
        size_t begun = 0;
        for (const size_t end : dial.ends) {
            // The first entry of all has no comma before it.
            const size_t from = first ? begun + 1 : begun;
            const size_t size = end - from;
            if (size > room) {
                out += '}';
                return;
            }
            room -= size;
            out.append(dial.text, from, size);
            first = false;
            begun = end;
        }
    }
    out += '}';
}

using Marks = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// The template's parts with its marks replaced, handed to put in order, in one pass: no text put
// in is searched for marks, so a log's name or a rule's text that looks like one stays as it is.
template <typename Put>
void fill(std::string_view page, Marks marks, Put put) {
    size_t at = 0;
    for (size_t mark = page.find('@'); mark != std::string_view::npos;
         mark = page.find('@', mark)) {
        const auto* found = std::find_if(marks.begin(), marks.end(), [&](const auto& entry) {
            return page.substr(mark).starts_with(entry.first);
        });
        if (found == marks.end()) {
            ++mark;
            continue;
        }
        put(page.substr(at, mark - at));
        put(found->second);
        at = mark += found->first.size();
    }
    put(page.substr(at));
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
    // Each dial's minutes apart, several at once.
    std::vector<std::string> minutes(layout.dials.size());
    on_threads(minutes.size(), MostWriters, [&](size_t i) {
        const Dial& dial = layout.dials[i];
        if (dial.records || dial.typical)
            dial_minutes(minutes[i], dial, days, layout.minutes_per_spoke, summary.rules().size());
        else
            minutes[i] = "{}";
    });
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
        data += minutes[i];
        data += '}';
    }
    data += "],\"samples\":";

    const bool light = layout.background.red > 128;
    std::string title;
    for (const Label& label : layout.header) {
        title = escaped(label.text);
        break;
    }
    if (title.empty())
        title = "dayring";
    else
        title += " \u2013 dayring";
    // A browser reloads in whole seconds; 0 would reload without end.
    const std::string every =
        std::to_string(std::max(1L, static_cast<long>(options.reload_seconds + 0.5)));
    const std::string reload = options.reload_seconds > 0
                                   ? "<meta http-equiv=\"refresh\" content=\"" + every + "\">\n"
                                   : std::string();
    const std::string written = options.written_at.empty()
                                    ? std::string()
                                    : "<div id=\"written\">written " + escaped(options.written_at) +
                                          ", again every " + every +
                                          " s while the log grows</div>\n";
    const std::string background = colour_text(layout.background), text = colour_text(layout.text),
                      faint = colour_text(layout.faint);
    std::string svg = svg_element(layout);
    const Marks marks = {{"@TITLE@", title},
                         {"@RELOAD@", reload},
                         {"@WRITTEN@", written},
                         {"@BACKGROUND@", background},
                         {"@TEXT@", text},
                         {"@FAINT@", faint},
                         {"@TOOLTIP@", light ? "#f4f4f4" : "#1c1c1c"},
                         {"@SVG@", svg}};
    // The data goes where the template has its mark; the sample lines take what room is left.
    constexpr std::string_view DataMark = "@DATA@";
    const std::string_view page_template = PageTemplate;
    const size_t data_at = std::min(page_template.find(DataMark), page_template.size());
    const std::string_view before = page_template.substr(0, data_at);
    size_t before_size = 0;
    fill(before, marks, [&](std::string_view part) { before_size += part.size(); });
    std::string after;
    if (data_at < page_template.size())
        fill(page_template.substr(data_at + DataMark.size()), marks,
             [&](std::string_view part) { after += part; });
    const size_t used = before_size + DataMark.size() + after.size() + data.size() + Slack;
    samples(data, summary, layout, used < PageBound ? PageBound - used : 0);
    data += '}';
    // The page made once at its size: the picture and the data are large.
    std::string page;
    page.reserve(before_size + data.size() + after.size());
    fill(before, marks, [&](std::string_view part) { page += part; });
    std::string().swap(svg);
    if (data_at < page_template.size()) {
        page += data;
        std::string().swap(data);
        page += after;
    }
    return page;
}

}  // namespace dayring::render
