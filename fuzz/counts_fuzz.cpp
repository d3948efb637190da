// A table of counts (`--counts`: day, minute, rule, count, then sample lines; comma- or
// tab-separated, quoted fields) on any bytes: it is read, or refused with the row that is wrong;
// what is read adds up (every day's minutes to its records, the days and the rules to all of
// them, a minute's rules to no more than the minute); read in two pieces it reads the same; and
// the table written from it reads back to the same table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/output_sink.h"
#include "render/counts_file.h"
#include "render/summary.h"

namespace {

using namespace dayring::render;

void check(bool condition) {
    if (!condition) std::abort();
}

// Reads the table in two pieces cut at `cut` (the whole at once when it is the table's size),
// the rules its own.
bool read_cut(std::string_view table, size_t cut, Summary& summary, std::string& error) {
    CountsReader reader(summary, true);
    return reader.read(table.substr(0, cut), error) && reader.read(table.substr(cut), error) &&
           reader.finish(error);
}

// Whether the refusal names a row: "row N: why".
bool names_a_row(const std::string& error) {
    if (!error.starts_with("row ")) return false;
    size_t at = 4;
    while (at < error.size() && error[at] >= '0' && error[at] <= '9') ++at;
    return at > 4 && error.compare(at, 2, ": ") == 0;
}

class TextSink final : public dayring::OutputSink {
  public:
    bool write(const char* bytes, size_t size) override {
        text.append(bytes, size);
        return true;
    }
    std::string text;
};

std::string written(const Summary& summary) {
    TextSink sink;
    check(write_counts(summary, sink));
    return sink.text;
}

void check_sums(const Summary& summary) {
    uint64_t all = 0;
    for (const DayCounts* day : summary.days()) {
        uint64_t minutes = 0;
        for (int minute = 0; minute < MinutesPerDay; ++minute) {
            const uint32_t count = day->minutes[static_cast<size_t>(minute)];
            minutes += count;
            uint64_t matched = 0;
            for (size_t rule = 1; rule <= summary.rules().size(); ++rule)
                matched += summary.rule_count(day->day, minute, static_cast<int>(rule));
            check(matched <= count);
        }
        check(minutes == day->records);
        all += day->records;
    }
    check(all == summary.records());
    uint64_t by_rule = 0;
    for (uint64_t total : summary.rule_totals()) by_rule += total;
    check(by_rule == summary.records());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view table(reinterpret_cast<const char*>(data), size);

    Summary summary({}, 4096);
    std::string error;
    if (!read_cut(table, size, summary, error)) {
        check(names_a_row(error));
        return 0;
    }
    check(error.empty());
    check_sums(summary);

    // Cut anywhere, the table reads the same.
    const std::string table_written = written(summary);
    Summary cut({}, 4096);
    check(read_cut(table, size / 2, cut, error));
    check(written(cut) == table_written);

    Summary again(summary.rules(), 0);
    std::string again_error;
    check(read_counts(table_written, again, again_error));
    check_sums(again);
    check(again.records() == summary.records());
    check(written(again) == table_written);
    return 0;
}
