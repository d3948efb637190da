#include "config/config.h"

#include <array>

#include "services/text/number.h"

namespace dayring {

namespace {

struct ColorName {
    const char* name;
    int16_t color;
};
// clang-format off
constexpr std::array<ColorName, 16> ColorNames{{  // in the order they are tested
    {"BLACK", 0},   {"BLUE", 1},    {"GREEN", 2},   {"CYAN", 3},    {"RED", 4},
    {"MAGENTA", 5}, {"BROWN", 6},   {"WHITE", 7},   {"GRAY", 8},    {"BRBLUE", 9},
    {"BRGREEN", 10}, {"BRCYAN", 11}, {"BRRED", 12}, {"PINK", 13}, {"YELLOW", 14}, {"BRWHITE", 15},
}};
// clang-format on

struct NumberKey {
    const char* name;
    int16_t Settings::*field;
};
// In the order they are tested, after the colour names.
constexpr std::array<NumberKey, 12> NumberKeys{{
    {"XOFFSET", &Settings::x_offset},
    {"YOFFSET", &Settings::y_offset},
    {"LINECOLOR", &Settings::line_color},
    {"RADIUS", &Settings::radius},
    {"RADIUSCHG", &Settings::radius_change},
    {"STARTX", &Settings::start_x},
    {"STARTY", &Settings::start_y},
    {"HOURCOL", &Settings::hour_color},
    {"OLDHOURCOL", &Settings::old_hour_color},
    {"ENDDAYCLEAR", &Settings::end_day_clear},
    {"ENDDAYPAUSE", &Settings::end_day_pause},
    {"SCREEN", &Settings::screen},
}};

constexpr const char* AspectKey = "ASPECT";

bool is_name(const Text& key, const char* name) {
    return compare_text(key.view(), name) == Order::Equal;
}

// One line: blank lines and comment lines are skipped, a comment is cut off, the key runs to the
// first blank and the value is the trimmed rest. A line holding no blank asks for a key of -1
// characters, which is refused.
void handle_line(Text line, Settings& settings, PatternList& patterns) {
    if (text_length(trim_left(line)) == 0) return;
    if (line.byte(0) == ';') return;
    const int16_t comment = find_text(line, Text(";"));
    if (comment > 0) line = left_part(line, static_cast<int16_t>(comment - 1));
    const int16_t blank = find_text(line, Text(" "));
    const Text key = upper_case(left_part(line, static_cast<int16_t>(blank - 1)));
    // The value: what follows the blank after the key, without blanks at either end.
    const Text value = trim_right(trim_left(substring(line, blank, Text::MaxLength)));

    for (const auto& color : ColorNames) {
        if (is_name(key, color.name)) {
            patterns.add(PatternRule{value, color.color});
            return;
        }
    }
    for (const auto& number : NumberKeys) {
        if (is_name(key, number.name)) {
            settings.*number.field = round_to_int16(parse_number(value));
            return;
        }
    }
    if (is_name(key, AspectKey)) settings.aspect = round_to_single(parse_number(value));
}

}  // namespace

const char* color_name(int16_t color) {
    for (const auto& name : ColorNames)
        if (name.color == color) return name.name;
    return nullptr;
}

void read_configuration(const Text& name, TextFiles& files, Settings& settings,
                        PatternList& patterns) {
    settings = Settings{};
    patterns.clear();
    files.open_input(name, FileChannel);
    Text line;
    do {
        files.read_line(FileChannel, line);
        handle_line(line, settings, patterns);
    } while (files.at_end(FileChannel) == 0);
    files.close_file(FileChannel);
}

}  // namespace dayring
