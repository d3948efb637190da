#include "log/log.h"

#include "services/number.h"

namespace dayring {

std::string_view LogRecord::columns(size_t first, size_t count) const noexcept {
    const std::string_view bytes = line.view();
    if (first > bytes.size()) return {};
    return bytes.substr(first - 1, count);
}

LogKeys open_log(const Text& name, TextFiles& files) {
    files.open_input(name, FileChannel);
    LogRecord first;
    files.read_line(FileChannel, first.line);
    files.rewind_input(FileChannel);
    return LogKeys{Text(first.day_key()), Text(first.minute_key())};
}

namespace {

// Two decimal digits are the number they spell; anything else is read the general way. Log
// times are nearly always two digits, and every line asks twice.
double field_number(std::string_view field) {
    if (field.size() == 2 && field[0] >= '0' && field[0] <= '9' && field[1] >= '0' &&
        field[1] <= '9')
        return (field[0] - '0') * 10 + (field[1] - '0');
    return parse_number(field);
}

}  // namespace

void read_record(TextFiles& files, const PatternMatcher& matcher, LogRecord& record) {
    files.read_line(FileChannel, record.line);
    const double hours = field_number(record.columns(10, 2));
    const double minutes = field_number(record.columns(13, 2));
    // Worked in extended precision, then held as a double.
    record.fraction =
        static_cast<double>((static_cast<long double>(hours) * 60.0 + minutes) / 1440.0);
    record.match = matcher.first_match(record.line.view());
}

bool at_log_end(TextFiles& files) { return files.at_end(FileChannel) != 0; }

}  // namespace dayring
