#include "log/log.h"

#include <array>

#include "services/text/number.h"

namespace dayring {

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

// The time of day from columns 10-11 and 13-14.
double fraction_of(const LogRecord& record) {
    const std::string_view hours = record.columns(10, 2);
    const std::string_view minutes = record.columns(13, 2);
    if (two_digits(hours) && two_digits(minutes)) return two_digit_fractions().of(hours, minutes);
    return day_fraction(parse_number(hours), parse_number(minutes));
}

}  // namespace

void read_record(TextFiles& files, const PatternMatcher& matcher, LogRecord& record) {
    record.line = files.read_line_view(FileChannel);
    record.fraction = fraction_of(record);
    record.match = matcher.first_match(record.line);
}

bool at_log_end(TextFiles& files) { return files.at_end(FileChannel) != 0; }

void LogReader::read(LogRecord& record) {
    if (next_ == count_) {
        next_ = 0;
        count_ = files_.read_lines_in_place(FileChannel, lines_);
        if (count_ == 0) {
            read_record(files_, matcher_, record);
            return;
        }
        if (match_runs_)
            matcher_.first_matches(std::span(lines_.data(), count_), matches_);
        else
            for (size_t k = 0; k < count_; ++k) matches_[k] = Unmatched;
    }
    record.line = lines_[next_];
    record.fraction = fraction_of(record);
    record.match = matches_[next_];
    ++next_;
}

// Between the lines of a run there is always a next line.
bool LogReader::at_end() { return next_ == count_ && at_log_end(files_); }

void LogReader::read_without_time(LogRecord& record) {
    if (next_ == count_) {
        read(record);
        return;
    }
    record.line = lines_[next_];
    record.match = matches_[next_];
    ++next_;
}

double time_of_day(const LogRecord& record) { return fraction_of(record); }

}  // namespace dayring
