/*
 * Finds out which format a log line is in and reads its time. One table holds the built-in
 * formats, and its order decides detection: recognise_line tries the formats one by one through
 * read_line_time and stops at the first success. read_line_time sends JSON and logfmt lines to the
 * structured reader and runs the compiled pattern over the others. A custom format goes through
 * the same functions, as a list of its own.
 */
#include "formats/log_format.h"

namespace dayring::formats {

namespace {

// Order matters where two formats could read the same line: the most particular first.
const std::vector<LogFormat>& table() {
    // Built on the first call and constant from then on, so the spans and pointers given out below
    // stay good for the rest of the run. No entry names its steps: the default initialiser
    // compiles them from the entry's pattern.
    static const std::vector<LogFormat> formats = {
        {"dayring", "the column layout the drawing program reads (passed through)", "",
         "%m/%d/%y %H:%M:%S", "12/23/26 15:25:16 host sshd[812]: Accepted publickey", true},
        {"rfc5424", "syslog as RFC 5424 writes it", "", "%<1 %Y-%m-%dT%H:%M:%S%f%z",
         "<165>1 2026-12-23T15:25:16.123+01:00 host app 812 - - message"},
        {"syslog",
         "classic syslog (RFC 3164), also with a leading <PRI>; journalctl -o short and "
         "-o short-precise",
         "", "%<%b %e %H:%M:%S%f ", "Dec 23 15:25:16 host sshd[812]: Accepted publickey"},
        {"iso8601",
         "ISO 8601 / RFC 3339 at the line's start: T or a blank, fractions, Z or an offset; "
         "journalctl -o short-iso, dpkg.log",
         "", "%Y-%m-%d%i%H:%M:%S%f%q", "2026-12-23T15:25:16.123+01:00 host app: message"},
        {"journal-short-full", "journalctl -o short-full: the weekday, date, time and zone", "",
         "%a %Y-%m-%d %H:%M:%S%f %Z ",
         "Wed 2026-12-23 15:25:16 UTC host sshd[812]: Accepted publickey"},
        {"alternatives", "update-alternatives' log (/var/log/alternatives.log)", "",
         "update-alternatives %Y-%m-%d %H:%M:%S:",
         "update-alternatives 2026-12-31 02:42:10: run with --install /usr/bin/editor editor "
         "/usr/bin/vim.basic 50"},
        {"apt-history", "apt's history: a Start-Date stanza's lines make one record", "",
         "Start-Date: %Y-%m-%d %H:%M:%S", "Start-Date: 2026-12-23  15:25:16"},
        {"apt-term", "apt's term log: a Log started part's lines make one record", "",
         "Log started: %Y-%m-%d %H:%M:%S", "Log started: 2026-12-23  15:25:16"},
        {"journal-json",
         "journalctl -o json and the journal's JSON exporters (__REALTIME_TIMESTAMP)",
         "",
         "",
         "{\"__REALTIME_TIMESTAMP\":\"1798035916123456\",\"MESSAGE\":\"message\"}",
         false,
         LineStructure::Json,
         {"__REALTIME_TIMESTAMP"}},
        {"json",
         "JSON lines with a time field: time, timestamp, @timestamp, ts or t, as RFC 3339 text or "
         "seconds (ms, us, ns) since 1970; bunyan, pino, zap, ECS",
         "",
         "",
         "{\"level\":30,\"time\":\"2026-12-23T15:25:16.123Z\",\"msg\":\"message\"}",
         false,
         LineStructure::Json,
         {"time", "timestamp", "@timestamp", "ts", "t"}},
        {"apache", "Apache and nginx common and combined access logs", "[", "%d/%b/%Y:%H:%M:%S %z]",
         "192.0.2.7 - - [23/Dec/2026:15:25:16 +0000] \"GET / HTTP/1.1\" 200 512"},
        {"logfmt",
         "logfmt key=value lines with a time field (ts, time, timestamp, t)",
         "",
         "",
         "ts=2026-12-23T15:25:16.123Z level=info msg=\"message\"",
         false,
         LineStructure::Logfmt,
         {"ts", "time", "timestamp", "t"}},
        {"epoch-ms", "milliseconds since 1970 at the line's start", "", "%Q",
         "1798035916123 message"},
        {"epoch", "seconds since 1970 at the line's start, fractions allowed", "", "%E%f",
         "1798035916.123 message"},
    };
    return formats;
}

}  // namespace

std::span<const LogFormat> builtin_formats() { return table(); }

// The name must match exactly, letter case included; an unknown one gives null.
const LogFormat* find_format(std::string_view name) {
    for (const LogFormat& format : table())
        if (format.name == name) return &format;
    return nullptr;
}

LogFormat custom_format(std::string pattern) {
    // Steps are left out here too, so they are compiled from the pattern just moved into the
    // format.
    return {"time-format", "read by --time-format", "", std::move(pattern), "", false};
}

bool read_line_time(const LogFormat& format, std::string_view line, ParsedTime& time) {
    if (format.structure != LineStructure::Text)
        return read_structured_time(format.structure, format.keys, line, time);
    size_t at = 0;
    if (!format.after.empty()) {
        at = line.find(format.after);
        if (at == std::string_view::npos) return false;
        // The time starts right behind the marker. In the apache example `[` is at offset 14, so
        // reading starts at 15. Only the first `[` is tried; a later one is not looked for.
        at += format.after.size();
    }
    // recognise_line passes one ParsedTime to format after format, so what a failed attempt left
    // in it must be cleared here.
    time = ParsedTime{};
    // Only failure matters, not where reading stopped: the rest of the line may hold anything.
    return read_time(format.steps, line, at, time) != std::string_view::npos;
}

const LogFormat* recognise_line(std::span<const LogFormat> formats, std::string_view line,
                                ParsedTime& time) {
    for (const LogFormat& format : formats)
        if (read_line_time(format, line, time)) return &format;
    return nullptr;
}

}  // namespace dayring::formats
