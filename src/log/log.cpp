#include "log/log.h"

#include <array>

#include "services/number.h"

namespace dayring {

std::string_view LogRecord::columns(size_t first, size_t count) const noexcept {
    if (first > line.size()) return {};
    return line.substr(first - 1, count);
}

LogKeys open_log(const Text& name, TextFiles& files) {
    files.open_input(name, FileChannel);
    LogRecord first;
    first.line = files.read_line_view(FileChannel);
    LogKeys keys{Text(first.day_key()), Text(first.minute_key())};
    files.rewind_input(FileChannel);
    return keys;
}

namespace {

// Worked in extended precision, then held as a double.
double day_fraction(double hours, double minutes) {
    return static_cast<double>((static_cast<long double>(hours) * 60.0 + minutes) / 1440.0);
}

bool two_digits(std::string_view field) {
    return field.size() == 2 && field[0] >= '0' && field[0] <= '9' && field[1] >= '0' &&
           field[1] <= '9';
}

// Log times are nearly always two digits each, and every line asks: the fraction of each of the
// 10 000 pairs is worked once, exactly as for any other field.
class TwoDigitFractions {
public:
    TwoDigitFractions() {
        for (int hours = 0; hours < 100; ++hours)
            for (int minutes = 0; minutes < 100; ++minutes)
                table_[hours * 100 + minutes] = day_fraction(hours, minutes);
    }
    double of(std::string_view hours, std::string_view minutes) const {
        return table_[((hours[0] - '0') * 10 + (hours[1] - '0')) * 100 + (minutes[0] - '0') * 10 +
                      (minutes[1] - '0')];
    }

private:
    std::array<double, 10000> table_;
};

const TwoDigitFractions& two_digit_fractions() {
    static const TwoDigitFractions fractions;
    return fractions;
}

}  // namespace

void read_record(TextFiles& files, const PatternMatcher& matcher, LogRecord& record) {
    record.line = files.read_line_view(FileChannel);
    const std::string_view hours = record.columns(10, 2);
    const std::string_view minutes = record.columns(13, 2);
    if (two_digits(hours) && two_digits(minutes))
        record.fraction = two_digit_fractions().of(hours, minutes);
    else
        record.fraction = day_fraction(parse_number(hours), parse_number(minutes));
    record.match = matcher.first_match(record.line);
}

bool at_log_end(TextFiles& files) { return files.at_end(FileChannel) != 0; }

}  // namespace dayring
