/*
 * Puts a run-time error into words and makes file bytes printable. reason chooses the text by
 * error number and, where one number has several causes, by the place it was met; explain_error
 * adds the message dayring stops with. quoted stands apart and works on bytes alone.
 */
#include "logtool/inspect_words.h"

#include <cstdio>

#include "driver/error_report.h"

namespace dayring::logtool {

namespace {

// An unknown line (0) gives an empty string, so callers can put the result in front without
// testing it.
std::string line_named(uint64_t line) {
    return line == 0 ? std::string() : "line " + std::to_string(line) + ": ";
}

// Only the two log places speak of the log; Geometry falls under the configuration. The line is
// named only in the cases that call line_named, so a line passed along with another error is not
// shown.
std::string reason(const RunError& error, ErrorPlace place, uint64_t line) {
    const bool log = place == ErrorPlace::LogOpening || place == ErrorPlace::LogRecord;
    const std::string file = log ? "the log" : "the configuration";
    switch (static_cast<ErrorNumber>(error.number)) {
        case ErrorNumber::FileNotFound:
            return "there is no file of that name";
        case ErrorNumber::PathNotFound:
            return "a folder on the way to it does not exist";
        case ErrorNumber::PathFileAccessError:
            return file + " cannot be read (a folder, no permission, or it cannot be read again)";
        case ErrorNumber::BadFileName:
            return "the name is too long";
        case ErrorNumber::TooManyFiles:
            return "no file handle is left";
        case ErrorNumber::DeviceUnavailable:
            return "the name is a device dayring cannot read";
        case ErrorNumber::DeviceIoError:
            return "reading " + file + " failed";
        case ErrorNumber::OutOfMemory:
            return "there is not enough memory";
        case ErrorNumber::InputPastEndOfFile:
            return file + " is empty";
        case ErrorNumber::IllegalFunctionCall:
            // One error number with four causes. The opening case needs no line number, as it can
            // only be the first line, and what is left after the three tests is Geometry.
            if (place == ErrorPlace::Configuration)
                return line_named(line) + "a line holds no blank between a key and a value";
            if (place == ErrorPlace::LogOpening) return "the first line is longer than 32766 bytes";
            if (place == ErrorPlace::LogRecord)
                return line_named(line) + "the line is longer than 32766 bytes";
            return "the screen mode cannot be drawn in";
        case ErrorNumber::Overflow:
            if (place == ErrorPlace::Configuration)
                return line_named(line) + "a number does not fit its setting";
            if (place == ErrorPlace::Geometry)
                return "a ring point or dot lies beyond the 16-bit range of screen coordinates";
            return line_named(line) + "a time column holds a number too large";
        case ErrorNumber::TypeMismatch:
            return line_named(line) + "a number ends in a type mark (% & @) that it does not fit";
        default:
            return line_named(line) + "reading " + file + " failed";
    }
}

}  // namespace

std::string explain_error(const RunError& error, ErrorPlace place, uint64_t line) {
    return reason(error, place, line) + ": dayring stops with " +
           std::string(error_message(error.number));
}

// A quote or backslash gets a backslash in front, other bytes outside printable ASCII become \xNN:
// a, a quote and a tab come out as "a\"\x09". The limit counts input bytes, so the result can be
// up to four times as long, plus the quotes and dots.
std::string quoted(std::string_view bytes, size_t longest) {
    std::string shown = "\"";
    for (size_t at = 0; at < bytes.size() && at < longest; ++at) {
        // Where char is signed, a byte such as 0xE9 would be negative and print as FFFFFFE9; the
        // unsigned type keeps it to two digits.
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte == '"' || byte == '\\') {
            shown += '\\';
            shown += static_cast<char>(byte);
        } else if (byte >= 0x20 && byte < 0x7f) {
            shown += static_cast<char>(byte);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            shown += escape;
        }
    }
    // Bytes that exactly fill the limit get no dots, since nothing was left out.
    if (bytes.size() > longest) shown += "...";
    return shown + "\"";
}

}  // namespace dayring::logtool
