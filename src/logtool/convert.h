// dayring-log convert: today's logs, one or several, plain or compressed, turned into one stream
// in the column layout the drawing program reads, in time order, chosen and, on request,
// followed as they grow.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace dayring::logtool {

struct ConvertRequest {
    std::vector<std::string> files;  // none: standard input ("-")
    std::optional<std::string> output;
    std::optional<std::string> format;
    std::optional<std::string> time_format;
    bool utc = false;
    std::optional<std::string> tz;
    std::optional<std::string> since;
    std::optional<std::string> until;
    std::optional<std::string> grep;
    std::optional<std::string> exclude;
    std::optional<int> per_minute;
    std::optional<int> per_minute_matched;
    std::optional<std::string> rules;
    bool follow = false;
    bool summary = false;
    bool list_formats = false;
};

// A request that makes no sense: said in one line, with the usage, status 2.
struct UsageError {
    std::string message;
};

// The formats with an example line each.
void list_formats(std::ostream& out);

// Writes the converted records to standard output or the -o file, messages to err. Status 0,
// or 1 when a file could not be read, was cut short or is in no known format. Throws
// UsageError.
int convert_logs(const ConvertRequest& request, std::ostream& err);

}  // namespace dayring::logtool
