/*
 * Reads a configuration with the real reader and then, when the input can be read again, walks its
 * lines a second time to note what that reader passes over in silence. The first pass gives the
 * settings, the patterns and any failure. The second mirrors the reader's steps and fills the same
 * ConfigScan with line numbers, ignored lines and colour names used as values. Both go through one
 * file channel, so each pass closes it before the next opens it. Unknown keys are matched against
 * the known ones by edit distance to offer a suggestion.
 */
#include "logtool/inspect_config.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "services/text/number.h"
#include "services/text/text.h"

namespace dayring::logtool {

namespace {

// The keys of pattern lines, by colour.
constexpr std::array<std::string_view, 16> ColourNames{
    "BLACK", "BLUE",   "GREEN",   "CYAN",   "RED",   "MAGENTA", "BROWN",  "WHITE",
    "GRAY",  "BRBLUE", "BRGREEN", "BRCYAN", "BRRED", "PINK",    "YELLOW", "BRWHITE",
};

// The settings that take a colour number.
constexpr std::array<std::string_view, 3> ColourNumberKeys{"LINECOLOR", "HOURCOL", "OLDHOURCOL"};

// ASPECT is not here because examine handles it apart: its value keeps its fraction, while these
// are rounded to 16-bit integers.
constexpr std::array<std::string_view, 12> NumberKeys{
    "XOFFSET", "YOFFSET", "LINECOLOR",  "RADIUS",      "RADIUSCHG",   "STARTX",
    "STARTY",  "HOURCOL", "OLDHOURCOL", "ENDDAYCLEAR", "ENDDAYPAUSE", "SCREEN",
};

// Compares exactly, so the key must already be in upper case, as examine passes it.
bool is_one_of_colour_key(std::string_view key) {
    return key == "LINECOLOR" || key == "HOURCOL" || key == "OLDHOURCOL";
}

// Whether a value begins as a number does (parse_number reads 0 from anything else).
bool begins_as_number(std::string_view value) {
    // Just the first character after the blanks decides, so "-x" passes, while an empty or
    // all-blank value does not.
    const size_t at = value.find_first_not_of(' ');
    if (at == std::string_view::npos) return false;
    const char c = value[at];
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == '&';
}

// Every key the reader knows, for the nearest to a key it does not.
constexpr std::array<std::string_view, 29> AllKeys{
    "BLACK",      "BLUE",        "GREEN",       "CYAN",    "RED",     "MAGENTA",
    "BROWN",      "WHITE",       "GRAY",        "BRBLUE",  "BRGREEN", "BRCYAN",
    "BRRED",      "PINK",        "YELLOW",      "BRWHITE", "XOFFSET", "YOFFSET",
    "LINECOLOR",  "RADIUS",      "RADIUSCHG",   "STARTX",  "STARTY",  "HOURCOL",
    "OLDHOURCOL", "ENDDAYCLEAR", "ENDDAYPAUSE", "SCREEN",  "ASPECT",
};

// Where a number setting's value stops doing what its number says, in words; empty when it
// does.
std::string out_of_range(std::string_view key, double value) {
    // The value comes in already rounded for every key but ASPECT: HOURCOL 15.4 arrives as 15 and
    // passes, 15.6 arrives as 16 and is reported.
    if (is_one_of_colour_key(key) && (value < 0 || value > 15)) return "0 to 15";
    if ((key == "ENDDAYCLEAR" || key == "ENDDAYPAUSE") && value != 0 && value != 1)
        return "1 (on) or 0 (off); any other value is off";
    if (key == "RADIUS" && value < 1) return "1 or more";
    // Written as a negation so that a NaN would be reported too.
    if (key == "ASPECT" && !(value > 0)) return "more than 0";
    return {};
}

bool is_one_of(std::string_view key, std::span<const std::string_view> names) {
    for (std::string_view name : names)
        if (compare_text(key, name) == Order::Equal) return true;
    return false;
}

// The colour whose name a value that reads as 0 begins with (the longest such name), or -1.
int16_t colour_named(const Text& value) {
    const Text upper = upper_case(value);
    int16_t colour = -1;
    for (size_t at = 0; at < ColourNames.size(); ++at) {
        if (upper.view().starts_with(ColourNames[at]) &&
            (colour < 0 || ColourNames[at].size() > ColourNames[colour].size()))
            colour = static_cast<int16_t>(at);
    }
    if (colour >= 0 && parse_number(value) != 0) return -1;
    return colour;
}

// Examines one line at a time and adds its findings to the caller's ConfigScan, which must outlive
// it. Lines must be given in file order, since scan_.lines is both the count and the number of the
// current line.
class LineExaminer {
  public:
    explicit LineExaminer(ConfigScan& scan) : scan_(scan) {}

    // The steps of the configuration reader, watching for what it passes over and for the first
    // line that raises an error.
    void examine(Text line) {
        ++scan_.lines;
        // A line feed still inside the line shows that read_line did not end the line there.
        if (line.view().find('\n') != std::string_view::npos) scan_.line_feeds_in_lines = true;
        try {
            // Blank lines leave here, so the byte(0) tests below have a character to look at.
            if (text_length(trim_left(line)) == 0) return;
            if (line.byte(0) == ';') return;
            // An indented comment is a comment still.
            if (line.byte(0) == ' ' && trim_left(line).byte(0) != ';') {
                // There is no return after this report, because the line can still raise an error
                // further on. For "  RADIUS 10" the report names RADIUS; below, the key comes out
                // empty, since the first blank is at position 1, and the last branch skips such
                // lines so that they are not reported twice.
                const Text rest = trim_left(line);
                const int16_t gap = find_text(rest, Text(" "));
                ignore({IgnoredLine::Kind::LeadingBlank, scan_.lines,
                        gap > 0 ? left_part(rest, static_cast<int16_t>(gap - 1)).str() : rest.str(),
                        "", "", ""});
            }
            // The comment is cut before the blank is looked for, so "RADIUS;x" becomes "RADIUS"
            // and fails for want of a blank, while "RADIUS ; 10" keeps its blank and has an empty
            // value, reported as NotANumber.
            const int16_t comment = find_text(line, Text(";"));
            if (comment > 0) line = left_part(line, static_cast<int16_t>(comment - 1));
            const int16_t blank = find_text(line, Text(" "));
            if (blank == 0) {
                failed();
                return;
            }
            const Text written_key = left_part(line, static_cast<int16_t>(blank - 1));
            const Text key = upper_case(written_key);
            const Text value = trim_right(trim_left(substring(line, blank, Text::MaxLength)));
            if (is_one_of(key.view(), ColourNames)) {
                // Pattern lines end here: their value is text to match, so none of the number
                // checks apply.
                scan_.rule_lines.push_back(scan_.lines);
                return;
            }
            const bool aspect = compare_text(key.view(), "ASPECT") == Order::Equal;
            if (is_one_of(key.view(), NumberKeys) || aspect) {
                bool colour_name = false;
                if (is_one_of(key.view(), ColourNumberKeys)) {
                    const int16_t colour = colour_named(value);
                    colour_name = colour >= 0;
                    if (colour_name)
                        scan_.colour_names.push_back(
                            {scan_.lines, written_key.str(), value.str(), colour});
                }
                const double number = parse_number(value);
                // The rounded results are dropped; the calls are made for the RunError they can
                // raise, which the catch below records as a failure on this line.
                if (aspect)
                    round_to_single(number);
                else
                    round_to_int16(number);
                if (!colour_name && !begins_as_number(value.view())) {
                    ignore({IgnoredLine::Kind::NotANumber, scan_.lines, written_key.str(),
                            value.str(), "", ""});
                } else if (!colour_name) {
                    // The range is judged on the number as the reader would hold it: RADIUS 0.6
                    // counts as 1 and passes, RADIUS 0.4 counts as 0 and is reported.
                    const double read = aspect ? number : std::nearbyint(number);
                    std::string range = out_of_range(key.view(), read);
                    if (!range.empty())
                        ignore({IgnoredLine::Kind::OutOfRange, scan_.lines, written_key.str(),
                                value.str(), "", std::move(range)});
                }
            } else if (line.byte(0) != ' ') {
                ignore({IgnoredLine::Kind::UnknownKey, scan_.lines, written_key.str(), value.str(),
                        nearest_name(key.view(), AllKeys), ""});
            }
        } catch (const RunError&) {
            failed();
        }
    }

  private:
    void ignore(IgnoredLine line) { scan_.ignored.push_back(std::move(line)); }

    void failed() {
        // Keeps the first failing line, since the reader stops there; later lines are still
        // examined for other findings.
        if (scan_.failure_line == 0) scan_.failure_line = scan_.lines;
    }

    ConfigScan& scan_;
};

void examine_lines(const std::string& name, TextFiles& files, ConfigScan& scan) {
    LineExaminer examiner(scan);
    try {
        files.open_input(Text(name), FileChannel);
        Text line;
        do {
            files.read_line(FileChannel, line);
            examiner.examine(line);
        } while (files.at_end(FileChannel) == 0);
        // Reached when the whole file was walked. examine catches the errors of a line's content
        // itself, so a RunError from opening or reading is what leaves this false.
        scan.lines_examined = true;
    } catch (const RunError&) {
    }
    files.close_file(FileChannel);
}

}  // namespace

ConfigScan scan_configuration(const std::string& name, TextFiles& files) {
    ConfigScan scan;
    try {
        files.open_input(Text(name), FileChannel);
        // The channel's details are taken while it is open, before the close below.
        scan.host_path = files.channel(FileChannel)->full_path;
        scan.seekable = files.channel(FileChannel)->seekable;
    } catch (const RunError&) {
    }
    files.close_file(FileChannel);
    try {
        read_configuration(Text(name), files, scan.settings, scan.patterns);
    } catch (const RunError& error) {
        scan.failure = error;
    }
    files.close_file(FileChannel);
    // The second walk needs the same lines again, which an input that cannot seek would not give.
    if (scan.seekable && !scan.host_path.empty()) examine_lines(name, files, scan);
    // The reader has the last word: if it got through the file, a failure line found by the walk
    // is discarded.
    if (!scan.failure) scan.failure_line = 0;
    return scan;
}

// Gives the closest name, or an empty string when none is close enough. The word is folded to
// upper case but the names are not, so they must be given in upper case.
std::string nearest_name(std::string_view word, std::span<const std::string_view> names) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    std::string folded;
    for (char c : word) folded.push_back(upper(c));
    // A third of the word's length in edits is allowed, from 1 to 3: one for 5 letters, two for 6,
    // three for 9 or more.
    const size_t most = std::clamp<size_t>(folded.size() / 3, 1, 3);
    std::string best;
    // Starting one above the limit makes a farther name lose at once, and the strict comparison
    // below leaves a tie to the earlier name.
    size_t best_distance = most + 1;
    for (std::string_view name : names) {
        // Edits, a swap of neighbours counting as one (the optimal string alignment distance).
        const size_t rows = folded.size() + 1, columns = name.size() + 1;
        // d[i * columns + j] is the number of edits from the word's first i letters to the name's
        // first j; the first row and column are pure insertions and deletions.
        std::vector<size_t> d(rows * columns);
        for (size_t i = 0; i < rows; ++i) d[i * columns] = i;
        for (size_t j = 0; j < columns; ++j) d[j] = j;
        for (size_t i = 1; i < rows; ++i)
            for (size_t j = 1; j < columns; ++j) {
                const size_t cost = folded[i - 1] == name[j - 1] ? 0 : 1;
                size_t value = std::min({d[(i - 1) * columns + j] + 1, d[i * columns + j - 1] + 1,
                                         d[(i - 1) * columns + j - 1] + cost});
                // RADUIS is one edit from RADIUS through this case; without it the swapped letters
                // would cost two.
                if (i > 1 && j > 1 && folded[i - 1] == name[j - 2] && folded[i - 2] == name[j - 1])
                    value = std::min(value, d[(i - 2) * columns + j - 2] + 1);
                d[i * columns + j] = value;
            }
        const size_t distance = d[rows * columns - 1];
        if (distance < best_distance) best_distance = distance, best = name;
    }
    return best;
}

std::string_view colour_name(int16_t colour) {
    if (colour < 0 || colour >= static_cast<int16_t>(ColourNames.size())) return "?";
    return ColourNames[static_cast<size_t>(colour)];
}

}  // namespace dayring::logtool
