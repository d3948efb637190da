/*
 * Draws one status line and redraws it in place. Each tick turns the bytes done and the records
 * read into a share, a rate and an estimate of the time left, then goes back to the line's start
 * and writes over it. The widest text shown is remembered between calls, so that erase can blank
 * all of it.
 */
#include "logtool/progress.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/logs/terminal_status.h"

namespace dayring::logtool {

namespace {

std::string size_text(double bytes) {
    char text[32];
    if (bytes >= 1024.0 * 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f GiB", bytes / (1024.0 * 1024 * 1024));
    else
        std::snprintf(text, sizeof text, "%.0f MiB", bytes / (1024.0 * 1024));
    return text;
}

}  // namespace

Progress::Progress(uint64_t total, std::ostream& err)
    : total_(total), err_(err), start_(posix::monotonic_seconds()), shown_at_(start_) {}

void Progress::tick(uint64_t done, uint64_t records) {
    const double now = posix::monotonic_seconds();
    // The clock starts at construction, so a run shorter than this shows nothing and leaves erase
    // nothing to do.
    if (now - shown_at_ < 0.25) return;
    shown_at_ = now;
    // A file that grows while it is read can give more than its size at the start.
    const double share =
        total_ ? std::min(1.0, static_cast<double>(done) / static_cast<double>(total_)) : 0;
    const double elapsed = now - start_;
    const double rate = elapsed > 0 ? static_cast<double>(records) / elapsed : 0;
    // Assumes the pace so far holds: a quarter done after 10 seconds gives 10 * 0.75 / 0.25, shown
    // as 0:30.
    const double left = share > 0 ? elapsed * (1 - share) / share : 0;
    const int width = 20;
    const int filled = static_cast<int>(share * width);
    std::string bar(width + 2, '.');
    bar.front() = '[';
    bar.back() = ']';
    std::fill_n(bar.begin() + 1, filled, '#');
    char line[256];
    std::snprintf(line, sizeof line, "%s %3d%%  %s of %s  %.1f M records/s  %d:%02d left",
                  bar.c_str(), static_cast<int>(share * 100), size_text(double(done)).c_str(),
                  size_text(double(total_)).c_str(), rate / 1e6, int(left) / 60, int(left) % 60);
    std::string text = line;
    // One column stays free: a line that wrapped could not be overwritten from its start by a
    // carriage return.
    const size_t columns = static_cast<size_t>(posix::standard_error_columns()) - 1;
    if (text.size() > columns) text.resize(columns);
    // A shorter line than the one shown covers all of it: nothing of the last stays behind.
    const size_t shown = text.size();
    if (shown < shown_width_) text.append(shown_width_ - shown, ' ');
    err_ << '\r' << text << std::flush;
    shown_width_ = std::max(shown_width_, shown);
}

void Progress::erase() {
    if (shown_width_) err_ << '\r' << std::string(shown_width_, ' ') << '\r' << std::flush;
    shown_width_ = 0;
}

}  // namespace dayring::logtool
