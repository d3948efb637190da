#include "log/pattern_matcher.h"

#include "services/text/run_error.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

namespace dayring {

namespace {}  // namespace

int first_match_in_order(std::string_view line, const PatternList& patterns) {
    for (int index = 1; index <= patterns.count(); ++index)
        if (find_text(line, patterns.rule(index).pattern.view()) > 0) return index;
    return NoMatch;
}

// Measured with bench/engine_choice on the benchmark's rule shapes and a few more, 1 million
// lines (108 MiB), on a shared machine (single runs vary by a fifth):
// - a few rules (up to 8): Vectorscan's single-literal scan is fastest (1 rule: 14 ms against
//   the filter's 26 ms; 8 rules: 23 against 25; 16 rules: 35 against 26);
// - every rule of 9 bytes or more: the anchor filter, however many (100 long rules: 45 ms,
//   Vectorscan 64; shared prefixes: 26 against 42; 1000 ids and addresses: 58 to 96 against 64
//   to 89; 10 000 of them, 40 000 anchors: 105 to 126 ms, Vectorscan 112 to 125, the automaton
//   250 to 309);
// - shorter rules: Vectorscan (ERR, CRC, WARN, fail among 100: 81 ms, filter 267), while its
//   build stays small: its compile needs about 3 KiB per rule for a moment (its database and
//   scratch stay small: 10 000 rules peak at 29 MiB more for a database of 1.4 MiB; built in
//   four groups they peak at 12.6 MiB, but the four scans take 2.3 times as long as one), so
//   past 1000 rules the filter takes over (10 000 rules of 6 bytes: 224 ms, the automaton 409);
// - the automaton where no filter works: two-byte rules, or more anchors than the bit set
//   holds apart.
constexpr size_t FewRules = 8;
constexpr size_t FilterShortest = 9;
constexpr size_t FilterAnchors = 65536;
constexpr size_t VectorscanRules = 1000;
constexpr size_t VectorscanBytes = 65536;
// Rule sets of this many bytes and more are not tested for rules that hold a lower rule's text.
constexpr size_t HugeRuleBytes = 1024 * 1024;

MatchEngine engine_for(const RuleShape& shape, bool vectorscan_usable) {
    if (shape.rules == 0) return MatchEngine::None;
    const AnchorPlan plan = anchor_plan(shape);
    const bool filter_fits = plan.step > 0 && shape.rules * plan.step <= FilterAnchors;
    const bool vectorscan =
        vectorscan_usable && shape.bytes <= VectorscanBytes && shape.rules <= VectorscanRules;
    if (vectorscan && shape.rules <= FewRules) return MatchEngine::Vectorscan;
    if (filter_fits && shape.shortest >= FilterShortest) return MatchEngine::AnchorFilter;
    if (vectorscan) return MatchEngine::Vectorscan;
    if (filter_fits) return MatchEngine::AnchorFilter;
    return MatchEngine::Automaton;
}

PatternMatcher::PatternMatcher(const PatternList& patterns, Here where) {
    try {
        build(patterns, MatchEngine::None, false);
    } catch (const std::bad_alloc&) {
        raise_error(ErrorNumber::OutOfMemory, where);
    }
}

PatternMatcher::PatternMatcher(const PatternList& patterns, MatchEngine engine) {
    build(patterns, engine, true);
}

PatternMatcher::~PatternMatcher() = default;

std::unique_ptr<PatternMatcher> PatternMatcher::copy_for_another_thread() const {
    std::unique_ptr<PatternMatcher> copy(new PatternMatcher());
    copy->engine_ = engine_;
    copy->empty_rule_ = empty_rule_;
    copy->singles_ = singles_;
    copy->scanner_ = scanner_->with_own_scratch();
    copy->length_of_ = length_of_;
    copy->lowest_searched_ = lowest_searched_;
    return copy;
}

void PatternMatcher::build(const PatternList& patterns, MatchEngine wanted, bool forced) {
    const int count = patterns.count();
    if (count == 0) return;
    // The empty rule occurs in every line that is not empty: no later rule can win.
    int last = count;
    for (int index = 1; index <= count; ++index) {
        if (patterns.rule(index).pattern.view().empty()) {
            empty_rule_ = index;
            last = index - 1;
            break;
        }
    }
    std::array<int, 256> single_of;
    single_of.fill(NoRuleYet);
    for (int index = 1; index <= last; ++index) {
        const std::string_view pattern = patterns.rule(index).pattern.view();
        if (pattern.size() != 1) continue;
        const auto byte = static_cast<unsigned char>(pattern[0]);
        if (single_of[byte] != NoRuleYet) continue;
        single_of[byte] = index;
        singles_.push_back(Single{byte, index});
    }
    // A rule holding a lower rule's byte or text never wins.
    std::vector<RuleText> rules;
    for (int index = 1; index <= last; ++index) {
        const std::string_view pattern = patterns.rule(index).pattern.view();
        if (pattern.size() < 2) continue;
        if (!singles_.empty() && std::any_of(pattern.begin(), pattern.end(), [&](char c) {
                return single_of[static_cast<unsigned char>(c)] < index;
            }))
            continue;
        rules.push_back(RuleText{index, pattern});
    }
    if (rules.empty()) return;
    size_t rule_bytes = 0;
    for (const RuleText& rule : rules) rule_bytes += rule.text.size();
    // Rules this long are left as they are: the automaton that finds the rules holding a lower
    // rule's text costs more to build over them than matching them does, and it is built only
    // if comparing in place ever grows costly.
    const bool huge = rule_bytes >= HugeRuleBytes;
    if (!huge) {
        std::vector<uint8_t> holding(rules.size());
        automaton_ = PatternAutomaton(rules, holding);
        size_t kept = 0;
        for (size_t k = 0; k < rules.size(); ++k)
            if (holding[k] == 0) rules[kept++] = rules[k];
        rules.resize(kept);
    }
    lowest_searched_ = rules.front().rule;

    RuleShape shape;
    shape.rules = rules.size();
    shape.shortest = rules.front().text.size();
    for (const RuleText& rule : rules) {
        shape.shortest = std::min(shape.shortest, rule.text.size());
        shape.bytes += rule.text.size();
    }
    // Vectorscan is loaded only when its engine is chosen; where it cannot be, the choice is
    // made again without it.
    engine_ = forced ? wanted : engine_for(shape, true);
    if (!forced && engine_ == MatchEngine::Vectorscan && !LiteralScanner::platform_usable())
        engine_ = engine_for(shape, false);
    if (engine_ == MatchEngine::None) engine_ = MatchEngine::Automaton;
    if (engine_ == MatchEngine::Vectorscan) {
        // The automaton is not needed beside it: its memory goes back before Vectorscan builds.
        automaton_ = PatternAutomaton();
        scanner_ = std::make_unique<LiteralScanner>(rules);
        if (scanner_->usable()) {
            length_of_.assign(static_cast<size_t>(last) + 1, 0);
            for (const RuleText& rule : rules)
                length_of_[static_cast<size_t>(rule.rule)] =
                    static_cast<uint32_t>(rule.text.size());
            return;
        }
        scanner_.reset();
        automaton_ = PatternAutomaton(rules);
        engine_ = forced ? MatchEngine::AnchorFilter : engine_for(shape, false);
    }
    if (engine_ == MatchEngine::AnchorFilter) {
        const AnchorPlan plan = anchor_plan(shape);
        if (plan.step > 0) {
            if (huge)
                filter_automaton_.defer(rules);
            else
                filter_automaton_.hold(std::move(automaton_));
            filter_ = AnchorFilter(rules, plan, filter_automaton_, lowest_searched_);
            return;
        }
        engine_ = MatchEngine::Automaton;
    }
    if (automaton_.empty()) automaton_ = PatternAutomaton(rules);
}

namespace {

// What a scan of one line keeps: the lowest rule found so far.
struct LineScan {
    int best;
    int lowest;
};

int on_line_hit(unsigned int rule, unsigned long long, unsigned long long, unsigned int,
                void* context) {
    auto& scan = *static_cast<LineScan*>(context);
    const auto found = static_cast<int>(rule);
    if (found < scan.best) scan.best = found;
    return scan.best == scan.lowest ? 1 : 0;
}

// What a scan of a run of lines keeps: where the lines lie, the line the last hit fell in, and
// the best rule of each line.
struct RunScan {
    std::span<const std::string_view> lines;
    std::span<int> matches;
    const char* start;  // of the scanned bytes
    size_t current;
    const uint32_t* length_of;
};

const char* end_of(std::string_view line) { return line.data() + line.size(); }

// Hits come in the order of their ends: the line they fall in moves forward a step at a time.
// A hit counts for the line that holds it whole; one over a line's end, or in the bytes between
// lines, counts for none.
int on_run_hit(unsigned int rule, unsigned long long, unsigned long long to, unsigned int,
               void* context) {
    auto& scan = *static_cast<RunScan*>(context);
    const char* end = scan.start + to;
    size_t current = scan.current;
    while (current + 1 < scan.lines.size() && end > end_of(scan.lines[current])) ++current;
    while (current > 0 && end <= end_of(scan.lines[current - 1])) --current;
    scan.current = current;
    const std::string_view line = scan.lines[current];
    const auto found = static_cast<int>(rule);
    if (found < scan.matches[current] && end <= end_of(line) &&
        end - scan.length_of[rule] >= line.data())
        scan.matches[current] = found;
    return 0;
}

}  // namespace

int PatternMatcher::search(std::string_view line, int best) const noexcept {
    switch (engine_) {
        case MatchEngine::None:
            return best;
        case MatchEngine::Automaton:
            return automaton_.run(line, 0, best, lowest_searched_);
        case MatchEngine::AnchorFilter:
            return filter_.first(line, best);
        case MatchEngine::Vectorscan: {
            LineScan scan{best, lowest_searched_};
            scanner_->scan(line, on_line_hit, &scan);
            return scan.best;
        }
    }
    return best;
}

int PatternMatcher::first_match(std::string_view line) const noexcept {
    if (line.empty()) return NoMatch;
    int best = empty_rule_;
    for (const Single& single : singles_) {
        if (single.rule >= best) break;
        if (std::memchr(line.data(), single.byte, line.size()) != nullptr) {
            best = single.rule;
            break;
        }
    }
    if (best > lowest_searched_) best = search(line, best);
    return best == NoRuleYet ? NoMatch : best;
}

// The single-byte rules, lowest first, each up to the first line's answer it cannot better.
void PatternMatcher::match_singles(std::span<const std::string_view> lines,
                                   std::span<int> matches) const noexcept {
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        for (const Single& single : singles_) {
            if (single.rule >= matches[i]) break;
            if (std::memchr(line.data(), single.byte, line.size()) != nullptr) {
                matches[i] = single.rule;
                break;
            }
        }
    }
}

// One call over the bytes from the first line still open to the last one.
void PatternMatcher::scan_run(std::span<const std::string_view> lines,
                              std::span<int> matches) const noexcept {
    size_t first = 0;
    size_t last = lines.size();
    while (first < last && matches[first] <= lowest_searched_) ++first;
    while (last > first && matches[last - 1] <= lowest_searched_) --last;
    if (first == last) return;
    const char* start = lines[first].data();
    RunScan scan{lines.subspan(first, last - first), matches.subspan(first, last - first), start, 0,
                 length_of_.data()};
    scanner_->scan(std::string_view(start, static_cast<size_t>(end_of(lines[last - 1]) - start)),
                   on_run_hit, &scan);
}

void PatternMatcher::first_matches(std::span<const std::string_view> lines,
                                   std::span<int> matches) const noexcept {
    if (lines.empty()) return;
    for (size_t i = 0; i < lines.size(); ++i) matches[i] = lines[i].empty() ? NoMatch : empty_rule_;
    if (!singles_.empty()) match_singles(lines, matches);
    switch (engine_) {
        case MatchEngine::None:
            break;
        case MatchEngine::Automaton:
            for (size_t i = 0; i < lines.size(); ++i)
                if (matches[i] > lowest_searched_)
                    matches[i] = automaton_.run(lines[i], 0, matches[i], lowest_searched_);
            break;
        case MatchEngine::AnchorFilter:
            filter_.first_of_run(lines, matches);
            break;
        case MatchEngine::Vectorscan:
            scan_run(lines, matches);
            break;
    }
    for (int& match : matches.first(lines.size()))
        if (match == NoRuleYet) match = NoMatch;
}

}  // namespace dayring
