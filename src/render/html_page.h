// The layout as one self-contained HTML page: the picture as inline SVG and a small script (no
// network, no other file), which shows a minute's counts and sample lines under the pointer,
// enlarges a day on a click, hides or shows a rule from the legend, and reaches every day from
// the keyboard. The page's template is kept in the tree and embedded at build time.
#pragma once

#include <cstddef>
#include <string>

#include "render/layout.h"
#include "render/summary.h"

namespace dayring::render {

// The most bytes a page takes, whatever the log: sample lines are kept only as far as it allows.
constexpr size_t PageBound = 8 * 1024 * 1024;

struct PageOptions {
    double reload_seconds = 0;  // 0: the page never reloads itself
    std::string written_at;     // the local time the page was written, shown when it reloads
};

std::string html_page(const Layout& layout, const Summary& summary, const PageOptions& options);

}  // namespace dayring::render
