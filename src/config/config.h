// The configuration: thirteen settings with their defaults and the ordered list of pattern
// rules, read once from the configuration file named on the command line.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "services/files/text_file.h"
#include "services/text/run_error.h"
#include "services/text/text.h"

namespace dayring {

// Each field is set by the key named beside it.
struct Settings {
    int16_t screen = 12;         // SCREEN: screen mode selected before drawing
    float aspect = 1.0f;         // ASPECT: factor on every vertical coordinate
    int16_t radius = 150;        // RADIUS: dial radius of the first day
    int16_t radius_change = 0;   // RADIUSCHG: added to the radius at each new day
    int16_t start_x = 160;       // STARTX: dial centre x of the first day
    int16_t start_y = 150;       // STARTY: dial centre y of the first day
    int16_t x_offset = 25;       // XOFFSET: added to the centre x at each new day
    int16_t y_offset = 14;       // YOFFSET: added to the centre y at each new day
    int16_t line_color = 7;      // LINECOLOR: colour of the record dots
    int16_t hour_color = 11;     // HOURCOL: colour of the current day's hour ring
    int16_t old_hour_color = 0;  // OLDHOURCOL: colour the finished day's ring is redrawn in
    int16_t end_day_clear = 0;   // ENDDAYCLEAR: 1 clears the screen at each new day
    int16_t end_day_pause = 1;   // ENDDAYPAUSE: 1 waits for a key at each new day

    bool operator==(const Settings&) const = default;
};

struct PatternRule {
    Text pattern;   // searched for case-sensitively; may be empty
    int16_t color;  // 0..15

    bool operator==(const PatternRule&) const = default;
};

// The pattern rules in file order, indexed from 1. The list takes any number of rules; a
// configuration of up to 100 behaves like one of the classic limit.
class PatternList {
  public:
    int count() const noexcept { return static_cast<int>(rules_.size()); }
    // The rule at index 1..count.
    const PatternRule& rule(int index) const { return rules_.at(static_cast<size_t>(index - 1)); }
    // Raises "Out of memory" at where when the list cannot grow.
    void add(PatternRule rule, Here where = Here::current()) {
        try {
            rules_.push_back(std::move(rule));
        } catch (const std::bad_alloc&) {
            raise_error(ErrorNumber::OutOfMemory, where);
        }
    }
    void clear() noexcept { rules_.clear(); }

    auto begin() const noexcept { return rules_.begin(); }
    auto end() const noexcept { return rules_.end(); }

  private:
    std::vector<PatternRule> rules_;
};

// The name a pattern line gives the colour (BLACK .. BRWHITE), or nullptr for a number no name
// stands for.
const char* color_name(int16_t color);

// The channel both the configuration file and the log are read on.
constexpr int16_t FileChannel = 1;

// Sets every setting to its default and the list to no rules, then reads the configuration file
// on channel 1 line by line and closes it. A missing or empty file, a line without a blank and
// a number that does not fit end the program with their run-time errors.
void read_configuration(const Text& name, TextFiles& files, Settings& settings,
                        PatternList& patterns);

}  // namespace dayring
