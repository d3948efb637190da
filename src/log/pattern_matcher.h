// The pattern test of a log line: the lowest-indexed rule whose pattern text occurs in the line.
// Built once from the configured rules, so that the work per line follows the line's length,
// not the number of rules.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "log/anchor_filter.h"
#include "log/literal_scanner.h"
#include "log/pattern_automaton.h"
#include "services/text/run_error.h"

namespace dayring {

// The index of no rule.
constexpr int NoMatch = 0;

// The plain definition: the rules in index order, the first whose pattern occurs (find_text
// greater than 0) wins. An empty pattern occurs in every line but the empty one.
int first_match_in_order(std::string_view line, const PatternList& patterns);

// How a matcher searches the rules that a first test of the rule set leaves to search.
enum class MatchEngine {
    None,          // no rule of two or more bytes is left
    Automaton,     // the automaton over every line's every byte
    AnchorFilter,  // anchors at every few positions, compared in place, the automaton behind
    Vectorscan,    // Vectorscan's literal matcher over whole runs of lines
};

// The engine for a rule set of that shape: the anchor filter while every rule is long enough
// for wide steps, Vectorscan while its build stays small (it costs far more per rule than the
// others), the anchor filter else wherever it can work, the automaton where it cannot. Without
// Vectorscan, the same choice but for it: the library need not be loaded to choose.
MatchEngine engine_for(const RuleShape& shape, bool vectorscan_usable);

// Finds the first rule of each line. A first test settles what needs no search: the rules after
// an empty one never win (the empty one occurs in every line that is not empty), nor does a
// rule that holds a lower rule's text, and single-byte rules are looked for with memchr; the
// rest go to the engine chosen for their shape. Its own cache lines hold nothing else, so that the
// threads that match with it at once never wait on a write to a neighbour.
class alignas(64) PatternMatcher {
  public:
    // The matcher refers to the rules' texts: they must stay, unchanged, while it is used.
    // Raises "Out of memory" at where when building it runs out.
    explicit PatternMatcher(const PatternList& patterns, Here where = Here::current());
    // With the given engine where it can work (benchmarks and tests); throws std::bad_alloc.
    PatternMatcher(const PatternList& patterns, MatchEngine engine);
    ~PatternMatcher();

    MatchEngine engine() const noexcept { return engine_; }
    // Whether several threads may match with this matcher at once: every engine but
    // Vectorscan reads only what it was built with; Vectorscan writes to its scratch space.
    bool shareable() const noexcept { return engine_ != MatchEngine::Vectorscan; }
    // For a matcher that is not shareable: one with the same answers for another thread to
    // use beside this one, sharing what was built (Vectorscan's compiled texts) and with its
    // own scratch space. Throws std::bad_alloc.
    std::unique_ptr<PatternMatcher> copy_for_another_thread() const;

    // The same answer as first_match_in_order over the rules it was built from.
    int first_match(std::string_view line) const noexcept;
    // first_match of each line, into matches (as many as there are lines). The lines lie in
    // order in one piece of memory, each after the one before, whatever bytes lie between them;
    // those bytes are read too but never matched. One call at a time unless shareable().
    void first_matches(std::span<const std::string_view> lines,
                       std::span<int> matches) const noexcept;

  private:
    PatternMatcher() = default;

    void build(const PatternList& patterns, MatchEngine wanted, bool forced);
    int search(std::string_view line, int best) const noexcept;
    void match_singles(std::span<const std::string_view> lines,
                       std::span<int> matches) const noexcept;
    void scan_run(std::span<const std::string_view> lines, std::span<int> matches) const noexcept;

    MatchEngine engine_ = MatchEngine::None;
    int empty_rule_ = NoRuleYet;  // the lowest rule with an empty pattern

    // The single-byte rules left, lowest first.
    struct Single {
        unsigned char byte;
        int rule;
    };
    std::vector<Single> singles_;

    PatternAutomaton automaton_;
    DeferredAutomaton filter_automaton_;  // the filter's, for the lines where comparing costs
    AnchorFilter filter_;
    std::unique_ptr<LiteralScanner> scanner_;
    std::vector<uint32_t> length_of_;  // per rule, for the scanner's reports
    int lowest_searched_ = NoRuleYet;  // the lowest rule the engine searches for
};

}  // namespace dayring
