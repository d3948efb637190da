// Today's log formats as a table of data: each has a name, where in a line its time stands and
// the pattern its time is read by (time_pattern.h) or the fields of a structured line that hold
// it (structured_time.h), and an example line. A file's format is the
// first that recognises one of its first lines.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/structured_time.h"
#include "formats/time_pattern.h"

namespace dayring::formats {

struct LogFormat {
    std::string name;
    std::string description;
    // Where the time stands: empty for the line's start, else the text it follows (its first
    // occurrence in the line).
    std::string after;
    std::string pattern;
    std::string example;
    // The column layout the drawing program reads: lines are passed through as they are.
    bool pass_through = false;
    // A JSON or logfmt line: its time is the first of these fields it holds (pattern unused).
    LineStructure structure = LineStructure::Text;
    std::vector<std::string> keys = {};
    CompiledPattern steps = compile_time_pattern(pattern);
};

// The built-in formats in the order detection tries them.
std::span<const LogFormat> builtin_formats();
const LogFormat* find_format(std::string_view name);
// A format for --time-format: the time at the line's start.
LogFormat custom_format(std::string pattern);

// Reads the time of a line in a format; false when the format does not recognise the line.
bool read_line_time(const LogFormat& format, std::string_view line, ParsedTime& time);

// How many of a file's first lines detection looks at.
constexpr size_t DetectionLines = 1000;

// The first format of the list that recognises the line, or null.
const LogFormat* recognise_line(std::span<const LogFormat> formats, std::string_view line,
                                ParsedTime& time);

}  // namespace dayring::formats
