// The whole program over the in-memory hosts: a configuration and a log from the fuzzer's
// bytes, no display, a bounded number of keys on redirected standard input. Every run ends with
// status 0 and nothing written, or with status 255 and exactly one report line whose message is
// one the configuration and the log can cause; standard error holds at most the two hints (no
// display, a log not in columns); the console is given back and every file is closed.
//
// Input: one byte for the number of keys, two bytes (little-endian) for the configuration's
// length, the configuration, then the log (at most LogCap bytes of it).
#include <malloc.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <string_view>

#include "driver/program.h"
#include "platform/memory/memory_file_system.h"
#include "platform/memory/memory_streams.h"

namespace {

constexpr size_t LogCap = 36 * 1024;

bool expected_report(const std::string& output) {
    static const std::regex report(
        "\r\n(Illegal function call|Overflow|Type mismatch|Input past end of file)"
        " in module DAYRING  at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
    return std::regex_match(output, report);
}

// Each line of standard error one of the hints, each at most once: nothing is shown (the run
// finds no display by itself), the log does not look like columns, the configuration does not.
// Compared as text rather than by a pattern, since most runs have the first.
bool expected_hints(std::string_view errors) {
    constexpr std::string_view NothingShown =
        "dayring: nothing will be shown: no graphical display, and standard output is not a "
        "terminal; DAYRING_SNAPSHOT=out.png writes the picture to a file, or run it on a desktop "
        "or in a terminal";
    constexpr std::string_view LogNotColumns = "dayring: pc.log ";
    constexpr std::string_view LogAdvice =
        "; dayring-log convert puts it in the column layout with CR LF line ends, and dayring-log "
        "check tells what will be drawn";
    constexpr std::string_view ConfigurationNotLines = "dayring: dayring.ini ";
    constexpr std::string_view ConfigurationAdvice =
        "; dayring-log check LOG dayring.ini tells what will be read, and sed -i 's/$/\\r/' "
        "dayring.ini gives it CR LF line ends";
    bool shown_seen = false, log_seen = false, configuration_seen = false;
    while (!errors.empty()) {
        const size_t end = errors.find('\n');
        if (end == std::string_view::npos) return false;
        const std::string_view line = errors.substr(0, end);
        errors.remove_prefix(end + 1);
        if (line == NothingShown && !shown_seen)
            shown_seen = true;
        else if (line.starts_with(LogNotColumns) && line.ends_with(LogAdvice) && !log_seen)
            log_seen = true;
        else if (line.starts_with(ConfigurationNotLines) && line.ends_with(ConfigurationAdvice) &&
                 !configuration_seen)
            configuration_seen = true;
        else
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Each run allocates a framebuffer of a few hundred KiB. Kept in the C library's heap rather
    // than mapped and unmapped each time, its pages are not faulted in again on every run. (The
    // AddressSanitizer build has an allocator of its own, which ignores this.)
    ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const size_t keys = data[0];
    const size_t config_size = std::min<size_t>(data[1] | data[2] << 8, size - 3);
    const char* bytes = reinterpret_cast<const char*>(data) + 3;
    const std::string config(bytes, config_size);
    const std::string log(bytes + config_size, std::min(size - 3 - config_size, LogCap));

    dayring::MemoryFileSystem file_system;
    file_system.add_file("/run/pc.log", log);
    file_system.add_file("/run/dayring.ini", config);
    file_system.current = "/run";
    dayring::MemoryStreams streams(false, false);
    streams.input = std::string(keys, 'k');

    const char* arguments[] = {"pc.log", "dayring.ini"};
    // An empty environment: the run looks for no display and writes no snapshot of its own.
    dayring::Host host{streams, file_system, {}, dayring::DisplayOpeners::none()};
    const int status = dayring::run_program_on(host, arguments);

    if (status == 0) {
        if (!streams.output.empty()) std::abort();
    } else if (status == 255) {
        if (!expected_report(streams.output)) std::abort();
    } else {
        std::abort();
    }
    if (!expected_hints(streams.errors)) std::abort();
    if (!streams.restored) std::abort();
    if (file_system.open_handles() != 0) std::abort();
    return 0;
}
