// The summary as a table of text: one row per day, minute and rule, `day,minute,rule,count`
// (day YYYY-MM-DD, minute HH:MM, rule its pattern text, empty for the records no rule matched),
// comma- or tab-separated, with any further columns taken as sample lines of the minute. What
// an SQL GROUP BY over a table of log lines gives, so the counting can be done where the logs
// are and only the table travels.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/output_sink.h"
#include "render/summary.h"

namespace dayring::render {

// The rules a table names, in the order of their first row, when no configuration gives them.
std::vector<std::string> rules_named(std::string_view table);

// Adds the table's rows to summary, whose rules must hold every rule the table names (by
// text). A header row (its first field "day") is skipped. The error names the row.
bool read_counts(std::string_view table, Summary& summary, std::string& error);

// The summary's rows, comma-separated with a header, in day, minute and rule order (the plain
// records' row first), handed to the sink a piece at a time. False when the sink refused.
bool write_counts(const Summary& summary, OutputSink& sink);

}  // namespace dayring::render
