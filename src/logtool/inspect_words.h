// The words check and fit use for what the drawing program would do: a run-time error said as
// the reason behind it, and bytes of a file shown safely on a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/text/run_error.h"

namespace dayring::logtool {

// Which file an error was met in, and where, so that its reason can be said.
enum class ErrorPlace {
    Configuration,  // read_configuration
    LogOpening,     // opening the log and reading its first line
    LogRecord,      // reading a later record
    Geometry,       // placing a ring or a dot
};

// "<reason>: dayring stops with <message>", e.g. "line 3 has no blank between a key and a
// value: dayring stops with Illegal function call". line is 0 when it is not known.
std::string explain_error(const RunError& error, ErrorPlace place, uint64_t line = 0);

// The bytes between double quotes, at most `longest` of them, with a quote, a backslash and
// every byte outside printable ASCII written as \xNN.
std::string quoted(std::string_view bytes, size_t longest = 80);

}  // namespace dayring::logtool
