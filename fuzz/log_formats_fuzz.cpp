// The log formats on any bytes: detection, every format's time reading and record assembly
// never fail, and what comes out is always in the column layout the drawing program reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/log_format.h"
#include "formats/memory_source.h"
#include "formats/record_reader.h"
#include "formats/record_writer.h"

namespace {

using namespace dayring::formats;

void check(bool condition) {
    if (!condition) std::abort();
}

bool harmless(std::string_view text) {
    for (char c : text)
        if (c == '\0' || c == '\x1a' || c == '\r' || c == '\n') return false;
    return true;
}

// Gives the records read (the window of late records changes their order, never their number).
uint64_t convert(std::string_view bytes, std::span<const LogFormat> formats, size_t piece,
                 int64_t reorder = 0) {
    MemorySource source(std::string(bytes), "fuzz", piece);
    FixedZone zone(3600);
    ZoneCache cache(zone);
    RecordReader reader(source, {formats, &cache, 1798035916, false, reorder});
    PrefixClock clock(cache);
    Record record;
    uint64_t records = 0;
    while (reader.next(record) == RecordReader::Step::Record) {
        ++records;
        check(record.size <= RecordText);
        check(harmless(record.view()));
        clock.stamp(record);
        if (!record.pass_through) {
            const std::string_view prefix(record.text - PrefixRoom, PrefixRoom);
            check(prefix[2] == '/' && prefix[5] == '/' && prefix[8] == ' ' && prefix[11] == ':' &&
                  prefix[14] == ':' && prefix[17] == ' ');
            for (size_t at : {0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 15, 16})
                check(prefix[at] >= '0' && prefix[at] <= '9');
        }
    }
    check(records == reader.stats().records);
    check(!reader.stats().format || !reader.stats().unknown_format);
    return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // Every format's time reading on the first line, and detection agreeing with it.
    const std::string_view first = bytes.substr(0, bytes.find('\n'));
    ParsedTime time;
    const LogFormat* found = recognise_line(builtin_formats(), first, time);
    for (const LogFormat& format : builtin_formats()) {
        ParsedTime own;
        const bool reads = read_line_time(format, first, own);
        if (&format == found) check(reads);
        if (reads && !own.epoch) check(own.month >= 1 && own.month <= 12 && own.hour <= 23);
    }

    const uint64_t records = convert(bytes, builtin_formats(), 1 << 20);
    check(convert(bytes, builtin_formats(), 7) == records);
    check(convert(bytes, builtin_formats(), 7, 60) == records);

    // The first line as a --time-format pattern over the rest.
    std::string why;
    if (first.size() < bytes.size() && valid_time_pattern(first, why)) {
        const LogFormat custom[] = {custom_format(std::string(first))};
        convert(bytes.substr(first.size() + 1), custom, 1 << 20);
    }
    return 0;
}
