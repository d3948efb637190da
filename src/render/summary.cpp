/*
 * Counts records by day, minute and rule, keeps a bounded store of sample lines, and has the UTF-8
 * helpers that cut and mend text. Adding reaches a day through day_counts, which creates it when
 * new; looking up counts goes through find_day, which does not. Both try the day last added to
 * first. Rules are numbered from 1 in the order given.
 */
#include "render/summary.h"

#include <algorithm>

namespace dayring::render {

Summary::Summary(std::vector<RuleInfo> rules, size_t sample_bytes)
    : rules_(std::move(rules)), sample_room_(sample_bytes), rule_totals_(rules_.size() + 1, 0) {}

int Summary::add_rule(RuleInfo rule) {
    rules_.push_back(std::move(rule));
    rule_totals_.push_back(0);
    return static_cast<int>(rules_.size());
}

// The remembered pointer spares a search while records of one day follow each other. It needs
// days_ to leave its entries in place as others are added.
DayCounts& Summary::day_counts(int64_t day) {
    if (last_day_ && last_day_->day == day) return *last_day_;
    auto [place, made] = days_.try_emplace(day);
    if (made) place->second.day = day;
    last_day_ = &place->second;
    return place->second;
}

void Summary::add(int64_t day, int minute, int rule, uint64_t count) {
    if (minute < 0 || minute >= MinutesPerDay || rule < 0 ||
        rule > static_cast<int>(rules_.size()) || count == 0)
        return;
    DayCounts& counts = day_counts(day);
    // The count is narrowed to 32 bits here, so has_room is to be asked first.
    counts.minutes[static_cast<size_t>(minute)] += static_cast<uint32_t>(count);
    counts.records += count;
    records_ += count;
    rule_totals_[static_cast<size_t>(rule)] += count;
    if (rule == 0) return;
    if (counts.matched.empty()) counts.matched.resize(MinutesPerDay);
    std::vector<RuleCount>& rules = counts.matched[static_cast<size_t>(minute)];
    // A minute holds few rules: a look along them, kept in rule order.
    auto place = rules.begin();
    while (place != rules.end() && place->rule < rule) ++place;
    // With rules 1 and 4 held, adding rule 3 stops at 4 and goes in before it; adding rule 4
    // raises its count.
    if (place != rules.end() && place->rule == rule)
        place->count += static_cast<uint32_t>(count);
    else
        rules.insert(place, {rule, static_cast<uint32_t>(count)});
}

void Summary::add_sample(int64_t day, int minute, std::string_view line) {
    if (minute < 0 || minute >= MinutesPerDay) return;
    // What a kept line costs besides its bytes, roughly: its string and its share of the map.
    constexpr size_t Overhead = 16;
    DayCounts& counts = day_counts(day);
    if (counts.sampled.empty()) counts.sampled.resize(MinutesPerDay);
    uint8_t& sampled = counts.sampled[static_cast<size_t>(minute)];
    if (sampled >= SamplesPerMinute || sample_room_ <= Overhead) {
        ++samples_left_out_;
        return;
    }
    const std::string_view cut = first_characters(line, SampleCharacters);
    // A cut of 40 bytes takes 56 from the room. The first that does not fit ends sampling for
    // good, even if a shorter line would still have fitted.
    if (cut.size() + Overhead > sample_room_) {
        // The store is as good as full: later lines are only counted, at no cost.
        sample_room_ = 0;
        ++samples_left_out_;
        return;
    }
    ++sampled;
    samples_[cell(day, minute)].emplace_back(cut);
    sample_room_ -= cut.size() + Overhead;
}

void Summary::saw_time(int64_t local) {
    if (!first_time_ || local < *first_time_) first_time_ = local;
    if (!last_time_ || local > *last_time_) last_time_ = local;
}

std::vector<const DayCounts*> Summary::days() const {
    std::vector<const DayCounts*> days;
    days.reserve(days_.size());
    for (const auto& [day, counts] : days_) days.push_back(&counts);
    return days;
}

const DayCounts* Summary::find_day(int64_t day) const {
    if (last_day_ && last_day_->day == day) return last_day_;
    const auto found = days_.find(day);
    return found == days_.end() ? nullptr : &found->second;
}

// A minute out of range has room because add ignores it anyway. Otherwise the count is compared
// with what is left, not added to what is held, so a huge count cannot wrap the sum.
bool Summary::has_room(int64_t day, int minute, uint64_t count) const {
    if (minute < 0 || minute >= MinutesPerDay) return true;
    const DayCounts* counts = find_day(day);
    const uint64_t held = counts ? counts->minutes[static_cast<size_t>(minute)] : 0;
    return count <= MostPerMinute - held;
}

uint32_t Summary::rule_count(int64_t day, int minute, int rule) const {
    const DayCounts* counts = find_day(day);
    if (!counts) return 0;
    for (const RuleCount& matched : counts->rules_at(minute))
        if (matched.rule == rule) return matched.count;
    return 0;
}

const std::vector<std::string>* Summary::samples(int64_t day, int minute) const {
    const auto found = samples_.find(cell(day, minute));
    return found == samples_.end() || found->second.empty() ? nullptr : &found->second;
}

// Steps over a lead byte and its continuation bytes as one character, so a cut does not split one:
// with count 2, the four bytes of "aéb" give the first three.
std::string_view first_characters(std::string_view text, size_t count) {
    size_t at = 0;
    for (size_t characters = 0; at < text.size(); ++characters) {
        if (characters == count) return text.substr(0, at);
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return text;
}

// Needs at to lie within text. Gives 0 where no well-formed character starts, also when the text
// ends in the middle of one.
size_t utf8_length(std::string_view text, size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // C0 and C1 could only start overlong forms of ASCII, and F5 upward would lie past U+10FFFF.
    const size_t length = byte < 0x80                    ? 1
                          : byte >= 0xC2 && byte <= 0xDF ? 2
                          : byte >= 0xE0 && byte <= 0xEF ? 3
                          : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                         : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
    if (length >= 3) {
        // No overlong forms, no surrogates, nothing past U+10FFFF.
        const auto second = static_cast<unsigned char>(text[at + 1]);
        if (byte == 0xE0 && second < 0xA0) return 0;
        if (byte == 0xED && second >= 0xA0) return 0;
        if (byte == 0xF0 && second < 0x90) return 0;
        if (byte == 0xF4 && second >= 0x90) return 0;
    }
    return length;
}

std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        if (const size_t length = utf8_length(text, at)) {
            out.append(text.substr(at, length));
            at += length;
        } else {
            out += "\xef\xbf\xbd";
            // Moving on by a single byte keeps a good character that follows a broken one: 41 E2
            // 82 42 gives A, two replacement characters and B.
            ++at;
        }
    }
    return out;
}

}  // namespace dayring::render
