/*
 * Looks at a configuration twice and gathers both results in one ConfigScan. read_configuration
 * supplies the settings, the patterns and any error; a second pass then takes the lines one by one
 * to find what caused the error and what was passed over in silence. The second pass needs a file
 * that was found and can be read again. Both use the same channel, so it is closed after each use
 * before the next opening.
 */
#include "logtool/inspect_config.h"

#include <array>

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

// ASPECT is missing here because it is rounded to a single, not to a 16-bit integer. The keys of
// ColourNumberKeys must be in this list too, as they are looked up only after a match here.
constexpr std::array<std::string_view, 12> NumberKeys{
    "XOFFSET", "YOFFSET", "LINECOLOR",  "RADIUS",      "RADIUSCHG",   "STARTX",
    "STARTY",  "HOURCOL", "OLDHOURCOL", "ENDDAYCLEAR", "ENDDAYPAUSE", "SCREEN",
};

bool is_one_of(std::string_view key, std::span<const std::string_view> names) {
    for (std::string_view name : names)
        if (compare_text(key, name) == Order::Equal) return true;
    return false;
}

// The colour whose name a value that reads as 0 begins with (the longest such name), or -1.
int16_t colour_named(const Text& value) {
    // The index in ColourNames is the colour number, so "brblue" gives 9.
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

class LineExaminer {
  public:
    explicit LineExaminer(ConfigScan& scan) : scan_(scan) {}

    // The steps of the configuration reader, watching for what it passes over and for the first
    // line that raises an error.
    void examine(Text line) {
        // Counted before any return or error, so that failed() and the recorded findings name the
        // current line.
        ++scan_.lines;
        if (line.view().find('\n') != std::string_view::npos) scan_.line_feeds_in_lines = true;
        try {
            if (text_length(trim_left(line)) == 0) return;
            if (line.byte(0) == ';') return;
            const int16_t comment = find_text(line, Text(";"));
            // Positions count from 1, and 0 means not found. In "YELLOW ERR ; errors" the
            // semicolon is at 12, so 11 characters stay; the blank at 7 then gives the key YELLOW
            // and the value ERR.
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
                scan_.rule_lines.push_back(scan_.lines);
                return;
            }
            if (is_one_of(key.view(), NumberKeys)) {
                if (is_one_of(key.view(), ColourNumberKeys)) {
                    const int16_t colour = colour_named(value);
                    if (colour >= 0)
                        scan_.colour_names.push_back(
                            {scan_.lines, written_key.str(), value.str(), colour});
                }
                // The result is dropped: the conversion is made for the error it raises when the
                // value does not fit, which marks this line as failed.
                round_to_int16(parse_number(value));
            } else if (compare_text(key.view(), "ASPECT") == Order::Equal) {
                round_to_single(parse_number(value));
            }
        } catch (const RunError&) {
            // The error goes no further, so the lines after it are still examined.
            failed();
        }
    }

  private:
    void failed() {
        // Later failures are ignored, since reading would have stopped at the first.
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
        // Reached only when the last line was read without an error; otherwise the flag stays
        // false while the findings so far are kept.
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
        // If the opening fails, the path stays empty and the second pass is skipped, but
        // read_configuration still runs and supplies the error to report.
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
    if (scan.seekable && !scan.host_path.empty()) examine_lines(name, files, scan);
    // A line that only the second pass holds to be wrong is not reported as a failure.
    if (!scan.failure) scan.failure_line = 0;
    return scan;
}

std::string_view colour_name(int16_t colour) {
    // Covers the -1 that colour_named uses for no colour.
    if (colour < 0 || colour >= static_cast<int16_t>(ColourNames.size())) return "?";
    return ColourNames[static_cast<size_t>(colour)];
}

}  // namespace dayring::logtool
