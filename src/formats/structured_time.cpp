#include "formats/structured_time.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace dayring::formats {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An instant counted in a unit its size tells: seconds up to 11 digits (to 5138), then
// milliseconds, microseconds and nanoseconds.
bool epoch_time(long double value, ParsedTime& time) {
    if (!(value >= 0) || value >= 1e20L) return false;
    long double seconds = value;
    if (value >= 1e17L)
        seconds = value / 1e9L;
    else if (value >= 1e14L)
        seconds = value / 1e6L;
    else if (value >= 1e11L)
        seconds = value / 1e3L;
    const long double whole = std::floor(seconds);
    time.epoch = true;
    time.epoch_seconds = static_cast<int64_t>(whole);
    time.nanos = static_cast<int32_t>(std::min(999999999.0L, std::round((seconds - whole) * 1e9L)));
    return true;
}

// Digits with an optional fraction, exactly, without the rounding of a binary number.
bool digits_time(std::string_view text, ParsedTime& time) {
    size_t at = 0;
    while (at < text.size() && is_digit(text[at])) ++at;
    if (at == 0 || at > 20) return false;
    const std::string_view whole = text.substr(0, at);
    std::string_view fraction;
    if (at < text.size()) {
        if (text[at] != '.' || at + 1 == text.size()) return false;
        fraction = text.substr(at + 1);
        for (char c : fraction)
            if (!is_digit(c)) return false;
    }
    // The unit: seconds up to 11 digits, then milliseconds, microseconds, nanoseconds.
    const size_t size = whole.size();
    const int scale = size <= 11 ? 0 : size <= 14 ? 3 : size <= 17 ? 6 : 9;
    int64_t seconds = 0;
    for (size_t i = 0; i + static_cast<size_t>(scale) < size; ++i)
        seconds = seconds * 10 + (whole[i] - '0');
    // The digits below the second, whole ones first, then the fraction's.
    std::string below(whole.substr(size - static_cast<size_t>(scale)));
    below.append(fraction);
    int32_t nanos = 0;
    for (size_t i = 0; i < 9; ++i) nanos = nanos * 10 + (i < below.size() ? below[i] - '0' : 0);
    time.epoch = true;
    time.epoch_seconds = seconds;
    time.nanos = nanos;
    return true;
}

// RFC 3339 text (a blank allowed for the T, the offset optional), or digits of an instant.
bool text_time(std::string_view text, ParsedTime& time) {
    static const CompiledPattern Rfc3339 = compile_time_pattern("%Y-%m-%d%i%H:%M:%S%f%q");
    time = ParsedTime{};
    if (!text.empty() && is_digit(text[0]) && digits_time(text, time)) return true;
    time = ParsedTime{};
    const size_t end = read_time(Rfc3339, text, 0, time);
    return end != std::string_view::npos && end == text.size();
}

// Reads a JSON object's members as they come (no tree is built), keeping the value of the
// first of the keys it holds at its top level. Reading stops at the first key's value, since no
// other can come before it; it stops at an error too, which is what a line that is not one
// object gives.
class TimeField : public nlohmann::json_sax<nlohmann::json> {
  public:
    explicit TimeField(std::span<const std::string> keys)
        : keys_(keys), best_(keys.size()), wanted_(keys.size()) {}

    bool found() const { return best_ < keys_.size(); }
    bool stopped_at_first() const { return best_ == 0; }
    bool read(ParsedTime& time) const {
        time = ParsedTime{};
        switch (kind_) {
            case Kind::Text:
                return text_time(text_, time);
            case Kind::Digits:
                return digits_time(text_, time);
            case Kind::Number:
                return digits_time(text_, time) || (time = ParsedTime{}, epoch_time(number_, time));
            case Kind::Other:
                break;
        }
        return false;
    }

    bool null() override { return value(Kind::Other, {}, 0); }
    bool boolean(bool) override { return value(Kind::Other, {}, 0); }
    bool number_integer(number_integer_t number) override {
        return value(Kind::Number, std::to_string(number), static_cast<long double>(number));
    }
    bool number_unsigned(number_unsigned_t number) override {
        return value(Kind::Digits, std::to_string(number), static_cast<long double>(number));
    }
    bool number_float(number_float_t number, const string_t& text) override {
        return value(Kind::Number, text, static_cast<long double>(number));
    }
    bool string(string_t& text) override { return value(Kind::Text, text, 0); }
    bool binary(binary_t&) override { return value(Kind::Other, {}, 0); }
    bool start_object(std::size_t) override {
        if (depth_ == 0 && seen_any_) return false;
        seen_any_ = true;
        ++depth_;
        wanted_ = keys_.size();
        return true;
    }
    bool key(string_t& key) override {
        wanted_ = keys_.size();
        if (depth_ != 1) return true;
        for (size_t at = 0; at < best_; ++at)
            if (keys_[at] == key) {
                wanted_ = at;
                break;
            }
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        // A line that is an array is no object.
        if (depth_ == 0) return false;
        ++depth_;
        wanted_ = keys_.size();
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        failed_ = true;
        return false;
    }
    bool failed() const { return failed_; }

  private:
    enum class Kind { Text, Digits, Number, Other };
    // A value: the time when its key is wanted. Containers as values are never wanted.
    bool value(Kind kind, const std::string& text, long double number) {
        if (depth_ == 0) return false;  // not an object
        if (wanted_ < best_) {
            best_ = wanted_;
            kind_ = kind;
            text_ = text;
            number_ = number;
        }
        wanted_ = keys_.size();
        // Nothing can come before the first key.
        return best_ != 0;
    }

    std::span<const std::string> keys_;
    size_t best_;
    size_t wanted_;
    int depth_ = 0;
    bool seen_any_ = false;
    bool failed_ = false;
    Kind kind_ = Kind::Other;
    std::string text_;
    long double number_ = 0;
};

bool json_time(std::span<const std::string> keys, std::string_view line, ParsedTime& time) {
    size_t at = 0;
    while (at < line.size() && is_blank(line[at])) ++at;
    if (at == line.size() || line[at] != '{') return false;
    TimeField field(keys);
    const bool whole = nlohmann::json::sax_parse(line.substr(at), &field);
    // Read to its end, the line must have been one object; stopped at the first key, what came
    // before it was.
    if (!field.found() || field.failed() || (!whole && !field.stopped_at_first())) return false;
    return field.read(time);
}

// logfmt: key=value pairs parted by blanks; a value is bare up to the next blank or quoted with
// backslash escapes. A line is logfmt when it starts with a pair.
bool logfmt_time(std::span<const std::string> keys, std::string_view line, ParsedTime& time) {
    const auto key_byte = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' ||
               c == '.' || c == '-' || c == '@' || c == '/';
    };
    size_t best = keys.size();
    std::string best_value;
    size_t at = 0;
    bool first = true;
    while (at < line.size()) {
        while (at < line.size() && is_blank(line[at])) ++at;
        const size_t key_start = at;
        while (at < line.size() && key_byte(line[at])) ++at;
        const std::string_view key = line.substr(key_start, at - key_start);
        if (key.empty() || at == line.size() || line[at] != '=') {
            if (first) return false;
            // Not a pair: skip the word.
            while (at < line.size() && !is_blank(line[at])) ++at;
            continue;
        }
        first = false;
        ++at;
        std::string value;
        if (at < line.size() && line[at] == '"') {
            ++at;
            while (at < line.size() && line[at] != '"') {
                if (line[at] == '\\' && at + 1 < line.size()) ++at;
                value.push_back(line[at++]);
            }
            ++at;
        } else {
            while (at < line.size() && !is_blank(line[at])) value.push_back(line[at++]);
        }
        for (size_t k = 0; k < best; ++k) {
            if (keys[k] != key) continue;
            best = k;
            best_value = std::move(value);
            break;
        }
        if (best == 0) break;
    }
    return best < keys.size() && text_time(best_value, time);
}

}  // namespace

bool read_structured_time(LineStructure structure, std::span<const std::string> keys,
                          std::string_view line, ParsedTime& time) {
    switch (structure) {
        case LineStructure::Json:
            return json_time(keys, line, time);
        case LineStructure::Logfmt:
            return logfmt_time(keys, line, time);
        case LineStructure::Text:
            break;
    }
    return false;
}

}  // namespace dayring::formats
