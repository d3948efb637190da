// The journal's JSON export (one object per line, its instant in __REALTIME_TIMESTAMP, in
// microseconds) read as that format, forced: any bytes give records in the column layout, the
// same in one read as in reads of 4 KiB (an input of even length) or of 7 bytes (odd); and one
// well-formed object whose MESSAGE holds the first 4 KiB of the fuzzer's bytes, escaped, is one
// record at exactly the instant its timestamp names.
//
// Input: eight bytes choosing the instant of the well-formed object, then the bytes, which are
// both the MESSAGE of that object and a log of their own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

struct Read {
    std::string transcript;  // each record's instant and text
    uint64_t records = 0;
    int64_t first_seconds = 0;
    int32_t first_nanos = 0;
};

Read convert(std::string_view bytes, const LogFormat& format, size_t piece) {
    MemorySource source(std::string(bytes), "fuzz", piece);
    FixedZone zone(-5 * 3600);
    ZoneCache cache(zone);
    const LogFormat formats[] = {format};
    RecordReader reader(source, {formats, &cache, 1798035916, false});
    PrefixClock clock(cache);
    Record record;
    Read read;
    while (reader.next(record) == RecordReader::Step::Record) {
        if (read.records++ == 0) {
            read.first_seconds = record.seconds;
            read.first_nanos = record.nanos;
        }
        check(record.size <= RecordText);
        check(!record.pass_through);
        for (char c : record.view()) check(c != '\0' && c != '\x1a' && c != '\r' && c != '\n');
        read.transcript +=
            std::to_string(record.seconds) + '.' + std::to_string(record.nanos) + ' ';
        read.transcript.append(record.view()) += '\n';
        clock.stamp(record);
        const std::string_view prefix(record.text - PrefixRoom, PrefixRoom);
        check(prefix[2] == '/' && prefix[5] == '/' && prefix[8] == ' ' && prefix[11] == ':' &&
              prefix[14] == ':' && prefix[17] == ' ');
    }
    check(read.records == reader.stats().records);
    return read;
}

// The bytes as a JSON string's contents: quotes, backslashes, control characters and every byte
// outside ASCII escaped, so the object stays one well-formed line.
std::string escaped(std::string_view bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            text += '\\';
            text += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            static const char digits[] = "0123456789abcdef";
            text += "\\u00";
            text += digits[c >> 4];
            text += digits[c & 15];
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    const LogFormat& json = *find_format("journal-json");
    uint64_t choice;
    std::memcpy(&choice, data, 8);
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 8, size - 8);

    // The bytes as a log of that format.
    const Read whole = convert(bytes, json, 1 << 20);
    check(convert(bytes, json, size % 2 == 0 ? 4096 : 7).transcript == whole.transcript);

    // One object at an instant from 2000 to 2037, to the microsecond.
    const int64_t micros = 946684800'000000 + static_cast<int64_t>(choice % 1199232000'000000);
    const std::string object = "{\"__REALTIME_TIMESTAMP\":\"" + std::to_string(micros) +
                               "\",\"MESSAGE\":\"" + escaped(bytes.substr(0, 4096)) +
                               "\",\"PRIORITY\":\"6\"}\n";
    const Read one = convert(object, json, 1 << 20);
    check(one.records == 1);
    check(one.first_seconds == micros / 1000000);
    check(one.first_nanos == static_cast<int32_t>(micros % 1000000) * 1000);
    return 0;
}
