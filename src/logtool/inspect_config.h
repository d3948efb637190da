// What the drawing program makes of a configuration: the settings and rules read_configuration
// gives, and, from a second look at the same lines read the same way, the things it passes over
// in silence (a colour name given to a numeric colour setting, a file read as one line).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/config.h"
#include "services/files/text_file.h"
#include "services/text/run_error.h"

namespace dayring::logtool {

// A colour name given as the value of LINECOLOR, HOURCOL or OLDHOURCOL, which read it as 0.
struct ColourNameSetting {
    uint64_t line = 0;
    std::string key;     // as written
    std::string value;   // as written
    int16_t colour = 0;  // the colour the name stands for in a pattern line
};

// A line the drawing program passes over, or reads otherwise than it seems to say: a key that
// is no setting and no colour name (with the nearest name), a line that begins with a blank, a
// number setting whose value is no number, a value out of its range.
struct IgnoredLine {
    enum class Kind { UnknownKey, LeadingBlank, NotANumber, OutOfRange };
    Kind kind;
    uint64_t line = 0;
    std::string key;      // as written
    std::string value;    // as written
    std::string nearest;  // UnknownKey: the nearest name, empty when none is near
    std::string range;    // OutOfRange: the values that work, in words
};

struct ConfigScan {
    Settings settings;
    PatternList patterns;
    std::optional<RunError> failure;  // what read_configuration raised
    uint64_t failure_line = 0;        // the line it was raised at, 0 when not known

    // Whether the lines were looked at one by one; a file that cannot be read twice (a pipe)
    // is only read by read_configuration.
    bool lines_examined = false;
    uint64_t lines = 0;
    // A line feed inside a line: the file has Unix line ends and reads as one line.
    bool line_feeds_in_lines = false;
    std::vector<ColourNameSetting> colour_names;
    std::vector<IgnoredLine> ignored;
    std::vector<uint64_t> rule_lines;  // the line of each rule, by index - 1

    std::string host_path;  // where the name was found; empty when it was not
    bool seekable = true;
};

// Reads the configuration on channel 1 with read_configuration and again line by line.
ConfigScan scan_configuration(const std::string& name, TextFiles& files);

// The names of the colours a pattern line can start with, in the order they are tested.
std::string_view colour_name(int16_t colour);

// The name among names nearest to word (case-folded, edits counting a swap of two neighbours
// as one), or empty when none is within a third of the word's length (at least 1, at most 3).
std::string nearest_name(std::string_view word, std::span<const std::string_view> names);

}  // namespace dayring::logtool
