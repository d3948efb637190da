// The time of a structured line, found by its field's name: a JSON object on the line (any
// order of keys, any blanks, escapes in strings), read by a JSON library, or logfmt's key=value
// pairs. The value is RFC 3339 text or an instant since 1970: a number, or digits in a string,
// in seconds, milliseconds, microseconds or nanoseconds as its size says. A JSON line is read
// as far as it must be: to the value of the first of the keys (no other can come before it),
// else to its end.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "formats/time_pattern.h"

namespace dayring::formats {

enum class LineStructure {
    Text,    // the time is read by the format's pattern
    Json,    // a JSON object per line
    Logfmt,  // key=value pairs
};

// The value of the first of keys the line holds (in the order of keys), read as a time; false
// when the line is not of the structure or holds none of them, or its value is no time.
bool read_structured_time(LineStructure structure, std::span<const std::string> keys,
                          std::string_view line, ParsedTime& time);

}  // namespace dayring::formats
