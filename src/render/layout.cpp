/*
 * Turns a summary of log records into a picture made of positioned labels, boxes, line segments
 * and dots, ready for a writer to print. lay_out runs a Builder once: it sets the colours, then
 * passes a running y down through the header, the legend and the dials, each part returning where
 * the next begins. The dials need the busiest spoke and the grid's rows worked out first; then
 * several threads make them through const methods, each into its own slot, and they are appended
 * in day order. Lengths scale with the page's width, and the small text and colour functions at
 * the end serve the Builder as well as other callers.
 */
#include "render/layout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <numbers>
#include <span>
#include <vector>

#include "config/config.h"
#include "dial/ring_geometry.h"
#include "pc/colours.h"
#include "platform/host_time_zone.h"
#include "render/on_threads.h"
#include "services/screen/palette.h"

namespace dayring::render {

namespace {

// Monday first, to match weekday_of, where 0 is Monday.
constexpr const char* WeekdayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
// The longest spoke, as a share of the ring's radius: spokes never reach the centre.
constexpr double Reach = 0.94;
// The radius the drawing program's steps inward were made for: its default RADIUS.
constexpr double ProgramRadius = Settings{}.radius;
// Beyond this many rules the legend lists only those that matched.
constexpr size_t LegendRules = 48;
// The longest rule text a legend entry shows, in characters, the ellipsis of a cut one included.
constexpr size_t LegendCharacters = 48;
// Threads that make the dials at most.
constexpr size_t MostBuilders = 8;

// The colours that depend only on the theme. plain marks the records no rule matched; ring also
// colours the hour numbers that are not multiples of six.
struct Theme_ {
    Colour background, text, faint, ring, plain;
};

// The page writer tells the themes apart by the background's red (light above 128), so a new
// background must stay on its side of that.
Theme_ theme_colours(Theme theme) {
    if (theme == Theme::Light)
        return {{255, 255, 255}, {24, 24, 24}, {190, 190, 190}, {96, 96, 96}, {110, 110, 110}};
    return {{0, 0, 0}, {230, 230, 230}, {70, 70, 70}, {85, 255, 255}, {170, 170, 170}};
}

// Puts a count on the scale that sets spoke lengths; only the ratio of two scaled counts matters.
// With a count of 25 and a largest of 100, Linear gives 0.25 of the full length, Sqrt 0.5 and Log
// about 0.71. log1p keeps a count of 1 above zero.
double scaled(uint32_t count, Scale scale) {
    switch (scale) {
        case Scale::Linear:
            return count;
        case Scale::Log:
            return std::log1p(static_cast<double>(count));
        case Scale::Sqrt:
            break;
    }
    return std::sqrt(static_cast<double>(count));
}

// A text that fits is returned whole; a longer one loses enough to make room for the ellipsis, so
// the result stays within the limit. The limit must be at least 1, because it is unsigned and one
// is subtracted from it.
std::string cut_text(const std::string& text, size_t characters) {
    const std::string_view cut = first_characters(text, characters);
    if (cut.size() == text.size()) return text;
    return std::string(first_characters(text, characters - 1)) + "\u2026";
}

// Shares under ten percent keep one decimal, so that small rules can still be told apart: 1 of 40
// gives 2.5%, 1 of 3 gives 33%. A whole of 0 gives 0% instead of a division by zero.
std::string share_text(uint64_t part, uint64_t whole) {
    char text[32];
    const double share = whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0;
    std::snprintf(text, sizeof text, share < 10 && share > 0 ? "%.1f%%" : "%.0f%%", share);
    return text;
}

std::string time_text(int64_t local) {
    // Rounding down keeps the second of the day non-negative before 1970 too: -1 is day -1, second
    // 86399, which prints as 23:59.
    const int64_t day = floor_div(local, 86400);
    const int64_t second = local - day * 86400;
    char text[16];
    std::snprintf(text, sizeof text, " %02d:%02d", static_cast<int>(second / 3600),
                  static_cast<int>(second / 60 % 60));
    return date_text(day) + text;
}

// A day's minutes as the dial shows them: counts per spoke and per rule.
struct DayMinutes {
    int64_t day = 0;
    std::vector<uint32_t> totals;                 // per spoke
    std::vector<std::vector<RuleCount>> by_rule;  // per spoke, the rules in rule order
};

// Adds a minute's rules to a spoke's, both in rule order.
void add_rules(std::vector<RuleCount>& spoke, std::span<const RuleCount> minute) {
    // The first minute with rules is already in rule order, so it is copied as it stands; with one
    // minute per spoke this is the only path taken.
    if (spoke.empty()) {
        spoke.assign(minute.begin(), minute.end());
        return;
    }
    // Each rule is either added to its entry or inserted where the order wants it. A spoke of
    // rules 1 (2 records) and 4 (1), given a minute of rules 1 (3) and 2 (5), becomes 1 (5), 2
    // (5), 4 (1).
    for (const RuleCount& rule : minute) {
        auto place =
            std::lower_bound(spoke.begin(), spoke.end(), rule.rule,
                             [](const RuleCount& held, int wanted) { return held.rule < wanted; });
        if (place != spoke.end() && place->rule == rule.rule)
            place->count += rule.count;
        else
            spoke.insert(place, rule);
    }
}

// Makes one layout and is then spent, since build moves the result out. The constructor fixes the
// steps, sizes and directions; after that the const methods only read members, which is what lets
// several threads call them together.
class Builder {
  public:
    Builder(const Summary& summary, const LayoutOptions& options)
        : summary_(summary), options_(options), colours_(theme_colours(options.theme)) {
        // Out-of-range steps are pulled into 1 to a whole day, so the divisions by step_ cannot
        // meet zero.
        step_ = std::clamp(options.minutes_per_spoke, 1, MinutesPerDay);
        // Rounded up, so that a step that does not divide the day still covers its end: 7 minutes
        // give 206 spokes, the last one holding 5 minutes.
        spokes_ = (MinutesPerDay + step_ - 1) / step_;
        // Sizes below are written for a page 1600 wide and multiplied by this, so the picture
        // keeps its proportions at other widths.
        unit_ = options.width / 1600.0;
        // Every day's spokes point the same ways: each direction worked out once.
        directions_.reserve(static_cast<size_t>(spokes_));
        // spoke_fraction reads step_, so this loop must come after step_ is set.
        for (int spoke = 0; spoke < spokes_; ++spoke)
            directions_.push_back(dot_direction(spoke_fraction(spoke * step_)));
        margin_ = 24 * unit_;
    }

    Layout build() {
        // The width, colours and step are copied into the result, because writers get the layout
        // without the options.
        layout_.width = options_.width;
        layout_.background = colours_.background;
        layout_.text = colours_.text;
        layout_.faint = colours_.faint;
        layout_.ring = colours_.ring;
        layout_.minutes_per_spoke = step_;
        // y is the top of the free space. The three calls must run in this order, as each one
        // starts where the one before it ended.
        double y = margin_;
        y = header(y);
        y = legend(y);
        y = dials(y);
        layout_.height = std::ceil(y + margin_);
        // A member is not moved implicitly on return; without the move the whole layout would be
        // copied.
        return std::move(layout_);
    }

  private:
    // Text is placed by its baseline, so y moves down a line before each label rather than after
    // it.
    double header(double y) {
        std::string names;
        for (const std::string& name : options_.names) names += (names.empty() ? "" : ", ") + name;
        if (names.empty()) names = "log";
        y += 26 * unit_;
        // The names must stay the first header label: the HTML page takes its title from that one.
        // Later labels, from the legend and the grid, are only appended.
        layout_.header.push_back(
            {{margin_, y}, cut_text(names, 110), 26 * unit_, Anchor::Start, colours_.text, true});
        std::string facts;
        // The last time is read on the strength of the first, so a summary must set both or
        // neither.
        if (summary_.first_time())
            facts =
                time_text(*summary_.first_time()) + " \u2013 " + time_text(*summary_.last_time());
        // The zone and the counts bring their own separator only when something stands before
        // them, so the line never begins with one.
        if (!options_.zone.empty())
            facts += (facts.empty() ? "" : " ") + ("(" + options_.zone + ")");
        const auto days = summary_.days();
        facts += (facts.empty() ? "" : "  \u00b7  ") + count_text(summary_.records()) +
                 (summary_.records() == 1 ? " record" : " records") + "  \u00b7  " +
                 count_text(days.size()) + (days.size() == 1 ? " day" : " days");
        y += 26 * unit_;
        layout_.header.push_back(
            {{margin_, y}, facts, 17 * unit_, Anchor::Start, colours_.text, false});
        return y + 14 * unit_;
    }

    double legend(double y) {
        const auto& rules = summary_.rules();
        const auto& totals = summary_.rule_totals();
        const uint64_t all = summary_.records();
        std::vector<int> shown;
        uint64_t hidden_rules = 0, hidden_records = 0;
        // Rules are numbered from 1 and number 0 stands for records without a rule; totals is
        // indexed by that number, while rules is indexed by one less.
        for (size_t r = 1; r <= rules.size(); ++r) {
            // Up to the limit every rule is listed, matched or not. Beyond it, unmatched rules
            // drop out and the first matched ones in rule order fill the places: of 60 rules with
            // 50 matched, 48 are shown, 2 are counted as hidden and 10 go unmentioned.
            if (rules.size() > LegendRules && (totals[r] == 0 || shown.size() >= LegendRules)) {
                if (totals[r]) ++hidden_rules, hidden_records += totals[r];
                continue;
            }
            shown.push_back(static_cast<int>(r));
        }
        // The entry for records without a rule comes last and is there even when its count is 0,
        // so shown is never empty and rows below is at least 1.
        shown.push_back(0);
        const double size = 15 * unit_;
        const double line = 24 * unit_;
        const double column_width = 520 * unit_;
        // Never less than one column, as the next line divides by it. Margins and column width
        // scale with the page, so the usual result is 2: 1552 / 520, rounded down.
        const int columns =
            std::max(1, static_cast<int>((options_.width - 2 * margin_) / column_width));
        // Rounded up, and the entries run down each column first: 5 entries in 2 columns make 3
        // rows, with entries 0 to 2 on the left and 3 and 4 on the right.
        const int rows = static_cast<int>((shown.size() + columns - 1) / columns);
        for (size_t i = 0; i < shown.size(); ++i) {
            const int rule = shown[i];
            const double left = margin_ + static_cast<double>(i / rows) * column_width;
            const double base = y + static_cast<double>(i % rows + 1) * line;
            LegendEntry entry;
            entry.rule = rule;
            entry.count = totals[static_cast<size_t>(rule)];
            entry.colour =
                rule ? rule_colour(rules[static_cast<size_t>(rule - 1)].colour, options_.theme)
                     : colours_.plain;
            // base is the text's baseline, so the square begins 0.85 of its size above it and ends
            // slightly below.
            entry.swatch = {left, base - size * 0.85, size, size};
            const std::string what =
                rule ? "\u201c" +
                           cut_text(rules[static_cast<size_t>(rule - 1)].text, LegendCharacters) +
                           "\u201d"
                     : std::string("no rule");
            entry.text = {
                {left + size * 1.6, base},
                what + "  " + count_text(entry.count) + " (" + share_text(entry.count, all) + ")",
                size,
                Anchor::Start,
                colours_.text,
                false};
            layout_.legend.push_back(entry);
        }
        y += rows * line;
        // This line stands under the legend but is kept with the header's labels, which hold the
        // page's loose text.
        if (hidden_rules) {
            y += line;
            layout_.header.push_back({{margin_, y},
                                      "and " + count_text(hidden_rules) +
                                          " more rules: " + count_text(hidden_records) + " records",
                                      size,
                                      Anchor::Start,
                                      colours_.text,
                                      false});
        }
        return y + 16 * unit_;
    }

    double dials(double y) {
        const auto days = summary_.days();
        // Leaves before front() and back() are asked of an empty list.
        if (days.empty()) {
            y += 30 * unit_;
            layout_.header.push_back({{options_.width / 2, y},
                                      "no records",
                                      20 * unit_,
                                      Anchor::Middle,
                                      colours_.text,
                                      false});
            return y;
        }
        const int64_t first = days.front()->day;
        const int64_t last = days.back()->day;
        const int64_t span = last - first + 1;
        // From seven days on, columns are weekdays and the first day is shifted to its own; a
        // shorter span is simply laid side by side from the left.
        const bool calendar = span >= 7;
        // Up to four days share one row; five or six go in rows of three.
        const int columns = calendar ? 7 : (span <= 4 ? static_cast<int>(span) : 3);
        const int first_column = calendar ? column_of(first) : 0;
        // The cap keeps a single day from filling the whole width; the grid is then centred with
        // what is left over.
        const double cell_width = std::min((options_.width - 2 * margin_) / columns, 700.0 * unit_);
        const double grid_left = (options_.width - cell_width * columns) / 2;
        const double cell_height = cell_height_for(cell_width);

        if (calendar) {
            y += 18 * unit_;
            for (int c = 0; c < 7; ++c) {
                // With Sunday first, column 0 gives 6 (Sun) and column 1 gives 0 (Mon); column_of
                // is the inverse and must change along with this.
                const int weekday = options_.week_starts_sunday ? (c + 6) % 7 : c;
                layout_.weekdays.push_back({{grid_left + (c + 0.5) * cell_width, y},
                                            WeekdayNames[weekday],
                                            17 * unit_,
                                            Anchor::Middle,
                                            colours_.text,
                                            true});
            }
            y += 6 * unit_;
        }

        // The scale every day shares: the busiest spoke of all.
        uint32_t largest = 0;
        // Sums each spoke as day_minutes does, but in a pass of its own, because every dial needs
        // the result before the first can be made.
        for (const DayCounts* day : days)
            for (int spoke = 0; spoke < MinutesPerDay; spoke += step_) {
                uint32_t count = 0;
                for (int minute = spoke; minute < std::min(spoke + step_, MinutesPerDay); ++minute)
                    count += day->minutes[static_cast<size_t>(minute)];
                largest = std::max(largest, count);
            }
        // With several minutes per spoke this is the largest sum of a spoke, not of a single
        // minute.
        layout_.largest_minute = largest;
        DayMinutes sum;
        if (options_.typical_day) {
            sum.day = first;
            sum.totals.assign(static_cast<size_t>(spokes_), 0);
            sum.by_rule.assign(static_cast<size_t>(spokes_), {});
        }

        // Where each row of the grid starts: a week (or row) without records is not drawn, and a
        // run of them takes one narrow row that says how many weeks it stands for.
        const int64_t rows = (span + first_column + columns - 1) / columns;
        // Outside the calendar each row starts as if it had records, so none is folded away and
        // days without records keep their cells.
        std::vector<bool> row_has_records(static_cast<size_t>(rows), !calendar);
        for (const DayCounts* day : days)
            row_has_records[static_cast<size_t>((day->day - first + first_column) / columns)] =
                true;
        // One entry more than there are rows: the last holds the foot of the grid.
        std::vector<double> row_top(static_cast<size_t>(rows + 1));
        const double gap_height = 30 * unit_;
        for (int64_t row = 0; row < rows;) {
            row_top[static_cast<size_t>(row)] = y;
            if (row_has_records[static_cast<size_t>(row)]) {
                y += cell_height;
                ++row;
                continue;
            }
            int64_t empty = 0;
            // Counts the whole run of empty rows, so that it costs one narrow band however long it
            // is; row then jumps past all of them.
            while (row + empty < rows && !row_has_records[static_cast<size_t>(row + empty)]) {
                row_top[static_cast<size_t>(row + empty)] = y;
                ++empty;
            }
            layout_.header.push_back({{options_.width / 2, y + gap_height * 0.65},
                                      "\u2014 " + count_text(static_cast<uint64_t>(empty)) +
                                          (empty == 1 ? " week" : " weeks") +
                                          " without records \u2014",
                                      14 * unit_,
                                      Anchor::Middle,
                                      colours_.faint,
                                      false});
            y += gap_height;
            row += empty;
        }
        row_top[static_cast<size_t>(rows)] = y;

        // Every day of the span has a cell; the dials are made on several threads at once, each
        // into its own place, and the typical day's sums taken in the days' order.
        struct Place {
            Box cell;
            int64_t day;
            const DayCounts* counts;  // null: a day without records
        };
        std::vector<Place> places;
        // The place in days of the next day with records. It moves on only when that day is
        // reached, so days must be in ascending order and without duplicates.
        size_t next = 0;
        for (int64_t i = 0; i < span; ++i) {
            const int64_t day = first + i;
            const int64_t place = i + first_column;
            // Cells of a folded row are left out altogether; its days have no records, so next
            // stays right.
            if (!row_has_records[static_cast<size_t>(place / columns)]) continue;
            const Box cell{grid_left + static_cast<double>(place % columns) * cell_width,
                           row_top[static_cast<size_t>(place / columns)], cell_width, cell_height};
            const bool counted = next < days.size() && days[next]->day == day;
            places.push_back({cell, day, counted ? days[next++] : nullptr});
        }
        // Sized in full beforehand: the threads assign to separate elements and the vector never
        // grows under them.
        std::vector<Dial> made(places.size());
        on_threads(places.size(), MostBuilders, [&](size_t i) {
            const Place& place = places[i];
            made[i] = place.counts ? dial(place.cell, day_minutes(*place.counts),
                                          place.counts->records, largest)
                                   : empty_dial(place.cell, place.day);
        });
        // The order of days is part of the result: the HTML page names sample lines by a dial's
        // place in this list.
        for (Dial& dial : made) layout_.dials.push_back(std::move(dial));
        if (options_.typical_day)
            for (const Place& place : places) {
                if (!place.counts) continue;
                // The minutes are worked out again here, on one thread, so that sum needs no lock.
                const DayMinutes minutes = day_minutes(*place.counts);
                for (size_t spoke = 0; spoke < minutes.totals.size(); ++spoke) {
                    sum.totals[spoke] += minutes.totals[spoke];
                    add_rules(sum.by_rule[spoke], minutes.by_rule[spoke]);
                }
            }
        if (options_.typical_day) {
            // A row of its own in the calendar, else the next cell.
            const int64_t cells = span + first_column;
            // Five days in three columns leave the sixth cell free and the typical day takes it;
            // three days fill their row, so it starts a new one.
            const bool own_row = calendar || cells % columns == 0;
            const Box cell{
                grid_left + (own_row ? 0 : static_cast<double>(cells % columns) * cell_width),
                own_row ? y : row_top[static_cast<size_t>(rows - 1)], cell_width, cell_height};
            // Sums over many days would overrun the scale the days share, so the typical dial is
            // measured against its own busiest spoke.
            uint32_t most = 0;
            for (uint32_t count : sum.totals) most = std::max(most, count);
            Dial typical = dial(cell, sum, summary_.records(), most);
            // frame titled the dial with the first day's date; the texts are replaced here, and
            // the flag tells the page to sum all days for it.
            typical.typical = true;
            typical.title.text = "Typical day";
            typical.subtitle.text = "sum of " + count_text(days.size()) +
                                    (days.size() == 1 ? " day, " : " days, ") +
                                    count_text(summary_.records()) + " records";
            layout_.dials.push_back(std::move(typical));
            // In a free cell of the last row the height is already counted.
            if (own_row) y += cell_height;
        }
        return y;
    }

    int column_of(int64_t day) const {
        const int weekday = weekday_of(day);
        return options_.week_starts_sunday ? (weekday + 1) % 7 : weekday;
    }

    // Folds the minutes into spokes: with a step of 5, minute 364 goes to spoke 72. The minutes
    // come in ascending order, but a spoke's rules are kept in rule order by add_rules.
    DayMinutes day_minutes(const DayCounts& day) const {
        DayMinutes minutes;
        minutes.day = day.day;
        minutes.totals.assign(static_cast<size_t>(spokes_), 0);
        minutes.by_rule.assign(static_cast<size_t>(spokes_), {});
        for (int minute = 0; minute < MinutesPerDay; ++minute) {
            const uint32_t count = day.minutes[static_cast<size_t>(minute)];
            if (count == 0) continue;
            const size_t spoke = static_cast<size_t>(minute / step_);
            minutes.totals[spoke] += count;
            add_rules(minutes.by_rule[spoke], day.rules_at(minute));
        }
        return minutes;
    }

    // A cell from top to bottom: the title and the record count, the hour numbers, the ring,
    // the hour numbers, the busiest minute.
    struct CellRows {
        double title_size, hour_size, label_room, radius, ring_top, busiest_line, height;
    };
    // Both the grid's row height and the drawing of a dial come from here, so they cannot drift
    // apart. At a unit of 1, a cell 700 wide gets a title of 26, hour numbers of 15, label room of
    // 36, a radius of 310, its ring's top at 111.4 and a height of 815.5.
    CellRows cell_rows(double width) const {
        CellRows rows;
        rows.title_size = std::clamp(width * 0.06, 11 * unit_, 26 * unit_);
        rows.hour_size = std::clamp(width * 0.042, 8 * unit_, 15 * unit_);
        rows.label_room = rows.hour_size * 2.4;
        rows.radius = width / 2 - rows.label_room - 4 * unit_;
        rows.ring_top = rows.title_size * 2.9 + rows.label_room;
        rows.busiest_line =
            rows.ring_top + 2 * rows.radius + rows.label_room + rows.title_size * 0.75;
        rows.height = rows.busiest_line + rows.title_size * 1.1;
        return rows;
    }
    double cell_height_for(double width) const { return cell_rows(width).height; }

    // The parts of a dial every day has: the cell, the ring's size, the title, the hour numbers.
    Dial frame(const Box& cell, int64_t day) const {
        Dial dial;
        dial.day = day;
        dial.cell = cell;
        const CellRows rows = cell_rows(cell.width);
        const double title_size = rows.title_size;
        const double hour_size = rows.hour_size;
        const double label_room = rows.label_room;
        dial.radius = rows.radius;
        const double top = cell.top + title_size * 2.9;
        dial.centre = {cell.left + cell.width / 2, top + label_room + dial.radius};
        dial.reach = dial.radius * Reach;
        // A spoke is as wide as its share of the ring, within limits that keep it visible on small
        // dials and slim when there are few spokes: radius 310 with 1440 spokes gives about 1.35.
        dial.stroke =
            std::clamp(2 * std::numbers::pi * dial.radius / spokes_, 0.6 * unit_, 4 * unit_);
        dial.dot_radius = std::max(0.5 * unit_, dial.radius / ProgramRadius * 0.9);
        dial.title = {{dial.centre.x, cell.top + title_size * 1.2},
                      day_title(day),
                      title_size,
                      Anchor::Middle,
                      colours_.text,
                      true};
        // The text is left empty for dial and empty_dial to fill in.
        dial.subtitle = {{dial.centre.x, cell.top + title_size * 2.35},
                         "",
                         title_size * 0.72,
                         Anchor::Middle,
                         colours_.text,
                         false};
        // All 24 numbers appear only if an hour's arc is at least 2.5 times their size. At radius
        // 310 the arc is 81 against 37.5; a calendar cell's radius of 84.5 gives 22.1 against
        // 23.3, so only every third is written.
        const bool all_hours = 2 * std::numbers::pi * dial.radius / 24 >= hour_size * 2.5;
        for (int hour = 0; hour < 24; ++hour) {
            const double fraction = hour / 24.0;
            const bool major = hour % 6 == 0;
            const double tick = (major ? 7 : 4) * unit_;
            dial.hour_ticks.push_back({dial_point(dial.centre, dial.radius + tick, fraction),
                                       dial_point(dial.centre, dial.radius, fraction)});
            // Skips the number alone; the tick has already been added.
            if (!all_hours && hour % 3 != 0) continue;
            Point at = dial_point(dial.centre, dial.radius + tick + hour_size * 0.95, fraction);
            at.y += hour_size * 0.36;  // the baseline, so that the number's middle sits there
            dial.hours.push_back({at, std::to_string(hour), hour_size, Anchor::Middle,
                                  major ? colours_.text : colours_.ring, major});
        }
        return dial;
    }

    Dial empty_dial(const Box& cell, int64_t day) const {
        Dial dial = frame(cell, day);
        dial.subtitle.text = "no records";
        // Only the colours and the subtitle change, so an empty day keeps the same geometry as its
        // neighbours.
        dial.title.colour = dial.subtitle.colour = colours_.faint;
        for (Label& hour : dial.hours) hour.colour = colours_.faint;
        return dial;
    }

    Dial dial(const Box& cell, const DayMinutes& minutes, uint64_t records,
              uint32_t largest) const {
        Dial dial = frame(cell, minutes.day);
        dial.records = records;
        dial.subtitle.text = count_text(records) + (records == 1 ? " record" : " records");
        const size_t rules = summary_.rules().size();
        // One slot per rule number, with 0 for the unmatched records, so marks can be reached by
        // rule while the spokes are walked.
        std::vector<RuleMarks> marks(rules + 1);
        for (size_t r = 0; r <= rules; ++r) {
            marks[r].rule = static_cast<int>(r);
            marks[r].colour =
                r ? rule_colour(summary_.rules()[r - 1].colour, options_.theme) : colours_.plain;
        }
        // Divides every length below; 1 stands in when there is nothing to measure.
        const double top = largest ? scaled(largest, options_.scale) : 1;
        size_t busiest = 0;
        for (size_t spoke = 0; spoke < minutes.totals.size(); ++spoke) {
            const uint32_t count = minutes.totals[spoke];
            if (count == 0) continue;
            // Strictly greater, so the earliest of equally busy spokes is named.
            if (count > minutes.totals[busiest]) busiest = spoke;
            const auto& by_rule = minutes.by_rule[spoke];
            if (options_.style == Style::Dots) {
                dots(dial, marks, spoke, count, by_rule);
                continue;
            }
            // The scale applies to the spoke's total, and its parts then share the length by plain
            // proportion: 10 of 40 records take a quarter of the spoke under any scale.
            const double length = dial.reach * scaled(count, options_.scale) / top;
            double done = 0;
            size_t last_rule = SIZE_MAX;
            // Draws the next part inward from where the last one ended; done counts the records
            // already placed on this spoke.
            auto part = [&](size_t rule, uint32_t part_count) {
                const double from = dial.radius - length * done / count;
                done += part_count;
                const double to = dial.radius - length * done / count;
                // Rules of one colour next to each other draw as one part, unless each rule's
                // parts must stay apart (a page hides them one by one).
                if (!options_.rules_apart && last_rule != SIZE_MAX &&
                    marks[last_rule].colour == marks[rule].colour) {
                    // last_rule is reset for each spoke, so the segment extended here belongs to
                    // this one. It stays unchanged, letting a third rule of the same colour join
                    // as well.
                    marks[last_rule].segments.back().inner = on_spoke(dial, spoke, to);
                    return;
                }
                marks[rule].segments.push_back(
                    {on_spoke(dial, spoke, from), on_spoke(dial, spoke, to)});
                last_rule = rule;
            };
            uint32_t matched = 0;
            for (const RuleCount& rule : by_rule)
                part(static_cast<size_t>(rule.rule), rule.count), matched += rule.count;
            // What no rule matched goes innermost, after all the rules' parts.
            if (count > matched) part(0, count - matched);
        }
        // Rules in order, the plain records last.
        std::rotate(marks.begin(), marks.begin() + 1, marks.end());
        for (RuleMarks& mark : marks) {
            // A rule without marks on this day gets no entry, so a mark must be identified by its
            // rule field and not by its position.
            if (mark.segments.empty() && mark.dots.empty()) continue;
            mark.segments.shrink_to_fit();
            mark.dots.shrink_to_fit();
            dial.marks.push_back(std::move(mark));
        }
        // busiest starts at 0, so a dial without any counts is caught by its zero total here.
        if (minutes.totals[busiest]) {
            Busiest most;
            // The spoke's first minute, which the label shows even when the spoke covers several.
            most.minute = static_cast<int>(busiest) * step_;
            most.count = minutes.totals[busiest];
            most.mark = on_spoke(dial, busiest, dial.radius + 3.5 * unit_);
            most.label = {{dial.centre.x, cell.top + cell_rows(cell.width).busiest_line},
                          "busiest " + minute_text(most.minute) + ": " + count_text(most.count),
                          dial.subtitle.size,
                          Anchor::Middle,
                          colours_.text,
                          false};
            dial.busiest = most;
        }
        return dial;
    }

    // The drawing program's stacking: a dot per record, 3 of its pixels further in, 13 after
    // a matched one's tick; the rules' records first, in rule order, and none past the centre.
    void dots(Dial& dial, std::vector<RuleMarks>& marks, size_t spoke, uint32_t count,
              const std::vector<RuleCount>& by_rule) const {
        // Counted in the program's pixels, whole numbers, so the last dot is exact.
        const double unit = dial.radius / ProgramRadius;
        // Shared by all the calls of stack below, so each rule's dots continue where the previous
        // rule's stopped.
        double depth = 0;
        uint32_t matched = 0;
        auto stack = [&](size_t rule, uint32_t records, double step) {
            // Stopping at the centre also bounds the work: a spoke with millions of records adds
            // no more dots than fit on the radius.
            for (uint32_t i = 0; i < records && depth < ProgramRadius; ++i) {
                marks[rule].dots.push_back(on_spoke(dial, spoke, dial.radius - depth * unit));
                depth += step;
            }
        };
        for (const RuleCount& rule : by_rule)
            stack(static_cast<size_t>(rule.rule), rule.count, DotStep + TickStep),
                matched += rule.count;
        // matched adds up whole counts, including records whose dots did not fit, so the remainder
        // is right. It must not exceed count, as the subtraction is unsigned.
        stack(0, count - matched, DotStep);
    }

    // The middle of the spoke's minutes, as a fraction of the day.
    double spoke_fraction(int first_minute) const {
        // Minutes 360 to 364 point at 362 / 1440; with one minute per spoke nothing is added.
        return (first_minute + (step_ - 1) / 2.0) / MinutesPerDay;
    }
    // Gives the same point as dial_point, but from the stored direction, as this runs for each
    // segment end and dot.
    Point on_spoke(const Dial& dial, size_t spoke, double radius) const {
        const DotDirection& direction = directions_[spoke];
        return {dial.centre.x + static_cast<double>(direction.cosine) * radius,
                dial.centre.y + static_cast<double>(direction.sine) * radius};
    }

    // Held by reference, like the options: both must outlive the Builder, which lay_out ensures by
    // using it within one call.
    const Summary& summary_;
    const LayoutOptions& options_;
    // One per spoke, filled by the constructor and only read afterwards.
    std::vector<DotDirection> directions_;
    Theme_ colours_;
    Layout layout_;
    int step_ = 1;
    int spokes_ = MinutesPerDay;
    double unit_ = 1;
    double margin_ = 24;
};

}  // namespace

Layout lay_out(const Summary& summary, const LayoutOptions& options) {
    return Builder(summary, options).build();
}

Colour rule_colour(int16_t colour, Theme theme) {
    // The low four bits choose the colour, so the index stays within 0 to 15 for negative numbers
    // too.
    const Rgb8 shown = shown_colour(StandardColours[static_cast<size_t>(colour & 15)]);
    Colour result{shown.red, shown.green, shown.blue};
    if (theme == Theme::Light) {
        // On white the light colours would vanish: the bright ones are darkened, white and
        // black swap.
        if (colour == 15) return {30, 30, 30};
        if (colour == 0) return {200, 200, 200};
        if (colour == 7) return {120, 120, 120};
        // Colours 9 to 14 lose 28% of each channel, so 255 becomes 183; 1 to 6 and 8 are kept as
        // they are.
        if (colour > 8) {
            result.red = static_cast<uint8_t>(result.red * 0.72);
            result.green = static_cast<uint8_t>(result.green * 0.72);
            result.blue = static_cast<uint8_t>(result.blue * 0.72);
        }
    }
    return result;
}

// fraction is the time as a share of the day, so 0.25 is 06:00; a larger radius than the ring's
// gives a point outside it, as the ticks and hour numbers need.
Point dial_point(Point centre, double radius, double fraction) {
    const DotDirection direction = dot_direction(fraction);
    return {centre.x + static_cast<double>(direction.cosine) * radius,
            centre.y + static_cast<double>(direction.sine) * radius};
}

int weekday_of(int64_t day) {
    // 1970-01-01 was a Thursday.
    return static_cast<int>(day + 3 - floor_div(day + 3, 7) * 7);
}

std::string date_text(int64_t day) {
    const CivilDate date = civil_from_days(day);
    char text[32];
    // The cast makes the year match %lld whatever integer type the date uses.
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d", static_cast<long long>(date.year),
                  date.month, date.day);
    return text;
}

std::string day_title(int64_t day) {
    return std::string(WeekdayNames[weekday_of(day)]) + " " + date_text(day);
}

std::string count_text(uint64_t count) {
    std::string digits = std::to_string(count);
    // Works from the right, so the places still to come do not shift: 1234567 becomes 1234,567 and
    // then 1,234,567. Three digits or fewer skip the loop.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), 1, ',');
    return digits;
}

std::string minute_text(int minute) {
    char text[16];
    // Minute 365 gives 06:05. The remainder by 100 holds the hours to two digits, so the text
    // keeps its width.
    std::snprintf(text, sizeof text, "%02d:%02d", minute / 60 % 100, minute % 60);
    return text;
}

}  // namespace dayring::render
