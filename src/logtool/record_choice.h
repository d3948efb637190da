// Which converted records are written: a time window (--since, --until, in the output's local
// time), regular expressions the text must or must not match (--grep, --exclude, PCRE2 with its
// JIT), and at most K records a minute that no configured pattern rule ticks and at most M that
// one does (--per-minute K, --per-minute-matched M, M = K unless given, with --rules), so that
// a busy log's spokes stay readable even when a rule matches most of it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "log/pattern_matcher.h"

namespace dayring::logtool {

// A --since or --until text, YYYY-MM-DD[ HH:MM[:SS]] (T also between date and time), as local
// seconds: the first second it names, and the last (the whole day, minute or second).
struct TimeBound {
    int64_t first = 0;
    int64_t last = 0;
};
std::optional<TimeBound> parse_time_bound(std::string_view text);

class Regex {
  public:
    // Null and error set when the expression does not compile.
    static std::unique_ptr<Regex> compile(const std::string& expression, std::string& error);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;
    bool matches(std::string_view text) const;

  private:
    Regex() = default;
    void* code_ = nullptr;   // pcre2_code_8
    void* match_ = nullptr;  // pcre2_match_data_8
    bool jit_ = false;
};

struct ChoiceSetup {
    std::optional<int64_t> since;  // local seconds, inclusive
    std::optional<int64_t> until;
    std::unique_ptr<Regex> grep;
    std::unique_ptr<Regex> exclude;
    std::optional<int> per_minute;          // records no rule matches
    std::optional<int> per_minute_matched;  // records a rule matches
    PatternList rules;                      // for both
};

// What the caps a minute left out, for the summary.
struct CappedRecords {
    uint64_t others = 0;
    uint64_t matched = 0;
};

class RecordChoice {
  public:
    explicit RecordChoice(ChoiceSetup setup);
    // line is the record as it will be written (time prefix included), text what follows the
    // prefix, local the record's local time.
    bool keep(std::string_view line, std::string_view text, int64_t local);
    bool chooses_anything() const { return active_; }
    // What the per-minute caps left out, when there are caps.
    std::optional<CappedRecords> capped() const {
        if (!matcher_) return std::nullopt;
        return capped_;
    }

  private:
    ChoiceSetup setup_;
    std::unique_ptr<PatternMatcher> matcher_;
    bool active_ = false;
    int64_t minute_ = INT64_MIN;
    int others_ = 0;
    int matched_ = 0;
    CappedRecords capped_;
};

}  // namespace dayring::logtool
