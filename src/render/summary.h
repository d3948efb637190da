// What a labelled picture is drawn from: the records of a log counted per day, minute and rule,
// with a bounded store of sample lines per minute. Its size follows the days and the minutes
// that hold records, never the log's length, so a summary made elsewhere (an SQL GROUP BY) and
// one counted from the log itself are the same thing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dayring::render {

constexpr int MinutesPerDay = 1440;

// A pattern rule as the picture shows it: its text and the drawing program's colour (0..15).
struct RuleInfo {
    std::string text;
    int16_t colour = 15;
};

// A rule (1..rules) and the records it matched in a minute.
struct RuleCount {
    int rule = 0;
    uint32_t count = 0;
};

// Per day: the records of each minute, and per minute the records of each rule that matched.
struct DayCounts {
    int64_t day = 0;  // days since 1970-01-01, in the picture's zone
    std::vector<uint32_t> minutes = std::vector<uint32_t>(MinutesPerDay, 0);
    uint64_t records = 0;
    // Per minute, once a rule has matched in the day: the rules that matched, in rule order.
    std::vector<std::vector<RuleCount>> matched;
    // Per minute, once a sample line was kept: how many are (so a full minute costs no lookup).
    std::vector<uint8_t> sampled;

    std::span<const RuleCount> rules_at(int minute) const {
        if (matched.empty()) return {};
        return matched[static_cast<size_t>(minute)];
    }
};

// The most records a minute's sample lines hold, and how long a sample line is kept.
constexpr size_t SamplesPerMinute = 3;
constexpr size_t SampleCharacters = 200;

// The most records one minute counts: a minute's counts are kept in 32 bits.
constexpr uint64_t MostPerMinute = UINT32_MAX;

class Summary {
  public:
    // rules in the order they are tried; sample_bytes: how many bytes of sample lines are kept
    // at most (0: none).
    explicit Summary(std::vector<RuleInfo> rules, size_t sample_bytes = 0);

    // One more rule, tried after the others (a table of counts that names its own rules as it
    // goes); gives its number.
    int add_rule(RuleInfo rule);

    // count records of day and minute (0..1439) matched by rule (1..rules, 0: none). A minute
    // holds at most MostPerMinute records.
    void add(int64_t day, int minute, int rule, uint64_t count = 1);
    // Whether count more records fit in the day's minute.
    bool has_room(int64_t day, int minute, uint64_t count) const;
    // A line of that minute, kept while the minute has fewer than SamplesPerMinute and the
    // store has room, cut at SampleCharacters characters; else only counted.
    void add_sample(int64_t day, int minute, std::string_view line);
    // Lines passed over without being offered, each of which add_sample would have left out:
    // one of a minute after SamplesPerMinute offered in it.
    void pass_samples(uint64_t count) { samples_left_out_ += count; }
    // The first and last record's local time, seconds since 1970 (the log's own; a summary of
    // counts knows only minutes).
    void saw_time(int64_t local);

    const std::vector<RuleInfo>& rules() const { return rules_; }
    // The days that hold records, in calendar order.
    std::vector<const DayCounts*> days() const;
    // The records of a day's minute matched by rule (1..rules).
    uint32_t rule_count(int64_t day, int minute, int rule) const;
    // The records per rule, index 0 the plain ones.
    const std::vector<uint64_t>& rule_totals() const { return rule_totals_; }
    uint64_t records() const { return records_; }
    const std::vector<std::string>* samples(int64_t day, int minute) const;
    uint64_t samples_left_out() const { return samples_left_out_; }
    std::optional<int64_t> first_time() const { return first_time_; }
    std::optional<int64_t> last_time() const { return last_time_; }

  private:
    DayCounts& day_counts(int64_t day);
    static uint64_t cell(int64_t day, int minute) {
        return static_cast<uint64_t>(day) * MinutesPerDay + static_cast<uint64_t>(minute);
    }
    const DayCounts* find_day(int64_t day) const;

    std::vector<RuleInfo> rules_;
    size_t sample_room_;
    std::map<int64_t, DayCounts> days_;
    DayCounts* last_day_ = nullptr;
    std::unordered_map<uint64_t, std::vector<std::string>> samples_;
    std::vector<uint64_t> rule_totals_;
    uint64_t records_ = 0;
    uint64_t samples_left_out_ = 0;
    std::optional<int64_t> first_time_;
    std::optional<int64_t> last_time_;
};

// The first characters of a UTF-8 text, at most count of them, never cutting one in two.
std::string_view first_characters(std::string_view text, size_t count);
// The text with every byte that is not part of a well-formed UTF-8 character replaced by
// U+FFFD, as XML and Pango need it: a log's lines may be in any encoding.
std::string valid_utf8(std::string_view text);
// The length of the well-formed UTF-8 character at text[at] (1 for ASCII), 0 if the byte there
// begins none.
size_t utf8_length(std::string_view text, size_t at);

}  // namespace dayring::render
