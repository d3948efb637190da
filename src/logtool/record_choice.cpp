// Decides record by record what passes a time window, two regular expressions and caps a minute.
// Window bounds are parsed from text into local seconds, and expressions are compiled into objects
// that own their PCRE2 data. The caps come last, so a record refused by an earlier test uses up no
// room in its minute. Their counts carry over from call to call, so keep is meant to be called
// once for each record, in order.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "logtool/record_choice.h"

#include <pcre2.h>

#include "formats/time_pattern.h"
#include "formats/zone_cache.h"

namespace dayring::logtool {

std::optional<TimeBound> parse_time_bound(std::string_view text) {
    formats::ParsedTime time;
    struct Form {
        const char* pattern;
        int64_t span;
    };
    // The longest form first; a form must take the whole text.
    static constexpr Form Forms[] = {
        {"%Y-%m-%d%i%H:%M:%S", 1}, {"%Y-%m-%d%i%H:%M", 60}, {"%Y-%m-%d", 86400}};
    for (const Form& form : Forms) {
        // Starts each form from the defaults, so that nothing a failed form may have set gets into
        // the sum below.
        time = formats::ParsedTime{};
        if (formats::read_time(form.pattern, text, 0, time) != text.size()) continue;
        if (!formats::real_date(time.year, time.month, time.day)) return std::nullopt;
        // A leap second is the last second of its minute.
        if (time.second == 60) time.second = 59;
        const int64_t first = days_from_civil(time.year, time.month, time.day) * 86400 +
                              time.hour * 3600 + time.minute * 60 + time.second;
        // With a span of 60, a text ending in 12:30 gives 12:30:00 to 12:30:59, both included.
        return TimeBound{first, first + form.span - 1};
    }
    return std::nullopt;
}

std::unique_ptr<Regex> Regex::compile(const std::string& expression, std::string& error) {
    int code = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()),
                                         expression.size(), 0, &code, &offset, nullptr);
    if (!compiled) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(code, message, sizeof message);
        error = std::string(reinterpret_cast<const char*>(message)) + " at offset " +
                std::to_string(offset);
        return nullptr;
    }
    std::unique_ptr<Regex> regex(new Regex);
    regex->code_ = compiled;
    // Where the JIT is not available or refuses the pattern, matches falls back to the
    // interpreter.
    regex->jit_ = pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE) == 0;
    regex->match_ = pcre2_match_data_create_from_pattern(compiled, nullptr);
    return regex;
}

Regex::~Regex() {
    pcre2_match_data_free(static_cast<pcre2_match_data*>(match_));
    pcre2_code_free(static_cast<pcre2_code*>(code_));
}

// Although const, this writes to the match data the object owns, so one Regex must not be used by
// two threads at once.
bool Regex::matches(std::string_view text) const {
    auto* code = static_cast<pcre2_code*>(code_);
    auto* data = static_cast<pcre2_match_data*>(match_);
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    const int result = jit_ ? pcre2_jit_match(code, subject, text.size(), 0, 0, data, nullptr)
                            : pcre2_match(code, subject, text.size(), 0, 0, data, nullptr);
    return result >= 0;
}

RecordChoice::RecordChoice(ChoiceSetup setup) : setup_(std::move(setup)) {
    // Rules matter only to the caps, so a matcher exists exactly when a cap is set, and the other
    // methods test it for that.
    if (setup_.per_minute || setup_.per_minute_matched)
        matcher_ = std::make_unique<PatternMatcher>(setup_.rules);
    active_ = setup_.since || setup_.until || setup_.grep || setup_.exclude || matcher_;
}

bool RecordChoice::keep(std::string_view line, std::string_view text, int64_t local) {
    if (setup_.since && local < *setup_.since) return false;
    if (setup_.until && local > *setup_.until) return false;
    if (setup_.grep && !setup_.grep->matches(text)) return false;
    if (setup_.exclude && setup_.exclude->matches(text)) return false;
    if (matcher_) {
        // Rounds down for times before 1970 too: second -1 falls in minute -1, not in minute 0.
        const int64_t minute = floor_div(local, 60);
        if (minute != minute_) {
            minute_ = minute;
            others_ = 0;
            matched_ = 0;
        }
        const bool matched = matcher_->first_match(line) != NoMatch;
        const std::optional<int>& cap = matched ? setup_.per_minute_matched : setup_.per_minute;
        int& kept = matched ? matched_ : others_;
        // With a cap of 3, the records that find 0, 1 and 2 kept pass and the fourth is refused;
        // an unset cap refuses nothing.
        if (cap && kept >= *cap) {
            ++(matched ? capped_.matched : capped_.others);
            return false;
        }
        ++kept;
    }
    return true;
}

}  // namespace dayring::logtool
