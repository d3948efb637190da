// dayring-log convert: today's logs, one or several, plain or compressed, turned into one stream
// in the column layout the drawing program reads, in time order, chosen and, on request,
// followed as they grow.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "logtool/log_reading.h"

namespace dayring::logtool {

struct ConvertRequest : ReadRequest {
    std::optional<std::string> output;
    std::optional<int> per_minute;
    std::optional<int> per_minute_matched;
    std::optional<std::string> rules;
    bool summary = false;
    bool list_formats = false;
};

// Writes the converted records to standard output or the -o file, messages to err. Status 0,
// or 1 when a file could not be read, was cut short or is in no known format. Throws
// UsageError.
int convert_logs(const ConvertRequest& request, std::ostream& err);

}  // namespace dayring::logtool
