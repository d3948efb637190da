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

bool json_time(std::span<const std::string> keys, std::string_view line, ParsedTime& time) {
    size_t at = 0;
    while (at < line.size() && is_blank(line[at])) ++at;
    if (at == line.size() || line[at] != '{') return false;
    const nlohmann::json object = nlohmann::json::parse(line.substr(at), nullptr, false);
    if (object.is_discarded() || !object.is_object()) return false;
    for (const std::string& key : keys) {
        const auto found = object.find(key);
        if (found == object.end()) continue;
        if (found->is_string()) return text_time(found->get_ref<const std::string&>(), time);
        time = ParsedTime{};
        if (found->is_number_unsigned()) {
            return digits_time(std::to_string(found->get<uint64_t>()), time);
        }
        if (found->is_number()) return epoch_time(found->get<long double>(), time);
        return false;
    }
    return false;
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
