// dayring-log render: a labelled picture of the logs convert reads, for people: a titled dial a
// day (a calendar from seven days on) with hour numbers, spokes split by the rules that matched,
// a legend and a header, as PNG, SVG, PDF or a self-contained HTML page. Or the same picture
// from a table of counts made elsewhere, and that table written from the logs.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "logtool/log_reading.h"

namespace dayring::logtool {

struct RenderRequest : ReadRequest {
    std::optional<std::string> rules;     // a drawing program's configuration
    std::vector<std::string> rule_texts;  // COLOUR=TEXT, after the configuration's rules
    std::optional<std::string> output;
    std::optional<std::string> output_kind;  // png, svg, pdf, html
    std::string week_starts = "monday";
    std::string scale = "sqrt";
    std::string style = "spokes";
    std::string theme = "dark";
    bool typical_day = false;
    int width = 1600;
    std::optional<std::string> title;
    std::optional<std::string> counts;        // draw from this table instead of logs
    std::optional<std::string> write_counts;  // write the table of the logs' counts here
    double every = 10;                        // with --follow: seconds between rewrites
};

// Writes the picture (and the table) and says problems on err. Status 0, or 1 when a file could
// not be read or written. Throws UsageError.
int render_logs(const RenderRequest& request, std::ostream& err);

}  // namespace dayring::logtool
