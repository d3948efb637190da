// JSON lines and the journal's JSON export, read by their time field: any bytes read as the
// journal's export, as JSON lines or as logfmt (forced; chosen by the first byte) give records
// in the column layout, the same in one read as in reads of 4 KiB (an input of even length) or
// of 7 bytes (odd); and a well-formed object whose message holds the first 4 KiB of the bytes,
// escaped, is exactly one record at the instant its time field names, to the nanosecond it can
// tell: a journal timestamp in microseconds, a JSON number of milliseconds, or RFC 3339 text
// with microseconds, its key before or after the message and with or without blanks.
//
// Input: eight bytes, the instant of the object (the first byte also picks the format of the
// log, the second the object's kind, the third whether it has blanks), then the bytes, which are
// both the object's message and a log of their own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// An instant in UTC as RFC 3339 text with microseconds (the civil date from the days since
// 1970, by the proleptic Gregorian calendar).
std::string rfc3339(int64_t micros) {
    const int64_t seconds = micros / 1000000;
    int64_t days = seconds / 86400;
    const int64_t of_day = seconds % 86400;
    days += 719468;
    const int64_t era = days / 146097;
    const int64_t of_era = days - era * 146097;
    const int64_t year_of_era = (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
    const int64_t day_of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t shifted_month = (5 * day_of_year + 2) / 153;
    const int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    const int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    char text[40];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%06lldZ",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(of_day / 3600),
                  static_cast<long long>(of_day / 60 % 60), static_cast<long long>(of_day % 60),
                  static_cast<long long>(micros % 1000000));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    uint64_t choice;
    std::memcpy(&choice, data, 8);
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 8, size - 8);
    const LogFormat& journal = *find_format("journal-json");
    const LogFormat& json = *find_format("json");
    const LogFormat& logfmt = *find_format("logfmt");

    // The bytes as a log of one of the structured formats.
    const LogFormat* as[] = {&journal, &json, &logfmt};
    const LogFormat& format = *as[data[0] % 3];
    const Read whole = convert(bytes, format, 1 << 20);
    check(convert(bytes, format, size % 2 == 0 ? 4096 : 7).transcript == whole.transcript);

    // One object at an instant from 2000 to 2037, to the microsecond.
    const int64_t micros = 946684800'000000 + static_cast<int64_t>(choice % 1199232000'000000);
    const std::string message = "\"" + escaped(bytes.substr(0, 4096)) + "\"";
    const bool spaced = (data[2] & 1) != 0;
    const std::string colon = spaced ? " : " : ":";
    const std::string comma = spaced ? " , " : ",";
    std::string object;
    const LogFormat* object_format = &json;
    int32_t nanos = static_cast<int32_t>(micros % 1000000) * 1000;
    switch (data[1] % 3) {
        case 0:
            object = "{\"__REALTIME_TIMESTAMP\"" + colon + "\"" + std::to_string(micros) + "\"" +
                     comma + "\"MESSAGE\"" + colon + message + "}";
            object_format = &journal;
            break;
        case 1:
            object = "{\"msg\"" + colon + message + comma + "\"ts\"" + colon +
                     std::to_string(micros / 1000) + "}";
            nanos = static_cast<int32_t>(micros / 1000 % 1000) * 1000000;
            break;
        default:
            object = "{\"level\"" + colon + "30" + comma + "\"time\"" + colon + "\"" +
                     rfc3339(micros) + "\"" + comma + "\"msg\"" + colon + message + "}";
            break;
    }
    const Read one = convert(object + "\n", *object_format, 1 << 20);
    check(one.records == 1);
    check(one.first_seconds == micros / 1000000);
    check(one.first_nanos == nanos);
    return 0;
}
