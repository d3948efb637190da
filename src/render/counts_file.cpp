#include "render/counts_file.h"

#include <charconv>
#include <unordered_map>

#include "platform/host_time_zone.h"
#include "render/layout.h"

namespace dayring::render {

namespace {

// Splits a table into rows of fields: fields may be quoted ("..." with "" for a quote, line
// ends inside allowed), rows end with LF or CR LF.
class TableReader {
  public:
    explicit TableReader(std::string_view table) : table_(table) {
        const size_t end = table.find('\n');
        const std::string_view first = table.substr(0, end);
        separator_ = first.find('\t') != std::string_view::npos ? '\t' : ',';
    }

    bool next(std::vector<std::string>& fields) {
        fields.clear();
        if (at_ >= table_.size()) return false;
        ++row_;
        std::string field;
        bool quoted = false;
        while (at_ < table_.size()) {
            const char c = table_[at_++];
            if (quoted) {
                if (c == '"' && at_ < table_.size() && table_[at_] == '"')
                    field += '"', ++at_;
                else if (c == '"')
                    quoted = false;
                else
                    field += c;
            } else if (c == '"') {
                quoted = true;
            } else if (c == separator_) {
                fields.push_back(std::move(field));
                field.clear();
            } else if (c == '\n') {
                break;
            } else if (c != '\r' || (at_ < table_.size() && table_[at_] != '\n')) {
                field += c;
            }
        }
        fields.push_back(std::move(field));
        return true;
    }
    size_t row() const { return row_; }

  private:
    std::string_view table_;
    size_t at_ = 0;
    size_t row_ = 0;
    char separator_ = ',';
};

bool number_of(std::string_view text, int64_t& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

std::optional<int64_t> day_of(std::string_view text) {
    int64_t year, month, day;
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' ||
        !number_of(text.substr(0, 4), year) || !number_of(text.substr(5, 2), month) ||
        !number_of(text.substr(8, 2), day) || month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    return days_from_civil(year, static_cast<int>(month), static_cast<int>(day));
}

std::optional<int> minute_of(std::string_view text) {
    int64_t hours, minutes;
    // HH:MM, or HH:MM:SS as a database may print a time.
    if ((text.size() != 5 && text.size() != 8) || text[2] != ':' ||
        !number_of(text.substr(0, 2), hours) || !number_of(text.substr(3, 2), minutes) ||
        hours > 23 || minutes > 59 || hours < 0 || minutes < 0)
        return std::nullopt;
    return static_cast<int>(hours * 60 + minutes);
}

bool header(const std::vector<std::string>& fields) {
    return !fields.empty() && fields[0] == "day";
}

std::string quoted(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::vector<std::string> rules_named(std::string_view table) {
    TableReader reader(table);
    std::vector<std::string> fields, names;
    std::unordered_map<std::string, bool> seen;
    while (reader.next(fields)) {
        if (header(fields) || fields.size() < 4 || fields[2].empty()) continue;
        if (seen.emplace(fields[2], true).second) names.push_back(fields[2]);
    }
    return names;
}

bool read_counts(std::string_view table, Summary& summary, std::string& error) {
    std::unordered_map<std::string, int> rule_index;
    const auto& rules = summary.rules();
    // The first of two rules with one text is the one that matches.
    for (size_t r = rules.size(); r > 0; --r) rule_index[rules[r - 1].text] = static_cast<int>(r);
    TableReader reader(table);
    std::vector<std::string> fields;
    auto fail = [&](const std::string& why) {
        error = "row " + std::to_string(reader.row()) + ": " + why;
        return false;
    };
    while (reader.next(fields)) {
        if (reader.row() == 1 && header(fields)) continue;
        if (fields.size() == 1 && fields[0].empty()) continue;  // an empty last line
        if (fields.size() < 4) return fail("needs day,minute,rule,count");
        const auto day = day_of(fields[0]);
        if (!day) return fail("the day " + fields[0] + " is not YYYY-MM-DD");
        const auto minute = minute_of(fields[1]);
        if (!minute) return fail("the minute " + fields[1] + " is not HH:MM");
        int64_t count;
        if (!number_of(fields[3], count) || count < 0)
            return fail("the count " + fields[3] + " is not a number of records");
        int rule = 0;
        if (!fields[2].empty()) {
            const auto found = rule_index.find(fields[2]);
            if (found == rule_index.end()) return fail("no rule is \"" + fields[2] + "\"");
            rule = found->second;
        }
        if (count == 0) continue;
        if (!summary.has_room(*day, *minute, static_cast<uint64_t>(count)))
            return fail("the records of " + fields[0] + " " + fields[1] + " pass " +
                        std::to_string(MostPerMinute) + ", the most a minute counts");
        summary.add(*day, *minute, rule, static_cast<uint64_t>(count));
        summary.saw_time(*day * 86400 + *minute * 60);
        for (size_t i = 4; i < fields.size(); ++i)
            if (!fields[i].empty()) summary.add_sample(*day, *minute, fields[i]);
    }
    return true;
}

bool write_counts(const Summary& summary, OutputSink& sink) {
    constexpr size_t Piece = 1 << 16;
    std::string out = "day,minute,rule,count\n";
    const auto& rules = summary.rules();
    for (const DayCounts* day : summary.days()) {
        const std::string date = date_text(day->day);
        for (int minute = 0; minute < MinutesPerDay; ++minute) {
            const uint32_t all = day->minutes[static_cast<size_t>(minute)];
            if (all == 0) continue;
            const std::string prefix = date + "," + minute_text(minute) + ",";
            uint32_t matched = 0;
            for (const RuleCount& rule : day->rules_at(minute)) matched += rule.count;
            if (all > matched) out += prefix + "," + std::to_string(all - matched) + "\n";
            for (const RuleCount& rule : day->rules_at(minute))
                out += prefix + quoted(rules[static_cast<size_t>(rule.rule - 1)].text) + "," +
                       std::to_string(rule.count) + "\n";
            if (out.size() >= Piece) {
                if (!sink.write(out.data(), out.size())) return false;
                out.clear();
            }
        }
    }
    return sink.write(out.data(), out.size());
}

}  // namespace dayring::render
