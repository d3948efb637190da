// An Aho-Corasick automaton over many pattern texts at once, each state knowing the lowest rule
// among the patterns that end there or on its failure chain. Built in flat arrays, level by
// level over the sorted texts, so that building costs a few bytes per pattern byte and time in
// proportion to the patterns' length. The bytes of a text that no other text shares are a
// stretch: a state each still, for the failure links, but with neither children nor a leading
// byte stored, as the text itself holds them.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

namespace dayring {

// No rule found yet, while the engines look for the lowest: above every rule, so that any rule
// found is lower. An answer without a rule is NoMatch (0).
constexpr int NoRuleYet = INT_MAX;

// A rule's pattern text and its index; the text is referred to, not copied.
struct RuleText {
    int rule;
    std::string_view text;
};

class PatternAutomaton {
  public:
    PatternAutomaton() = default;
    // Over the given texts, none of them empty. When holding is given (one entry per text), it
    // is set to tell of each text whether it holds the text of a lower rule (whether run over
    // the text would find a rule below its own). Throws std::bad_alloc when memory runs out.
    explicit PatternAutomaton(std::span<const RuleText> rules, std::span<uint8_t> holding = {});

    bool empty() const noexcept { return states_ == 0; }

    // The lowest rule below best whose text occurs in line at or after from, else best; stops
    // as soon as it finds lowest, which no rule is below.
    int run(std::string_view line, size_t from, int best, int lowest) const noexcept {
        return dense_ ? run_dense(line, from, best, lowest) : run_sparse(line, from, best, lowest);
    }

  private:
    int run_dense(std::string_view line, size_t from, int best, int lowest) const noexcept;
    int run_sparse(std::string_view line, size_t from, int best, int lowest) const noexcept;
    uint32_t child_of(uint32_t state, unsigned char byte) const noexcept;
    // The state after byte from state, failure links followed, with the rows below rows made.
    uint32_t next_state(uint32_t state, unsigned char byte, size_t rows) const noexcept;
    void make_rows(size_t from, size_t to) noexcept;

    // Per state, the lowest rule ending there or at any state on its failure chain (NoRuleYet:
    // none). The states of the trie where texts still part come first, in breadth-first order,
    // then those of the stretches, one stretch after another.
    size_t states_ = 0;
    std::unique_ptr<int[]> best_;
    std::unique_ptr<uint32_t[]> fail_;

    // Sparse form: a trie state's children are consecutive states, child_begin_[s] up to
    // child_begin_[s + 1], by ascending byte; in_byte_ is the byte leading into each.
    uint32_t trie_states_ = 0;
    std::unique_ptr<uint32_t[]> child_begin_;
    std::unique_ptr<uint8_t[]> in_byte_;

    // The rest of a text past the trie state where it parts from every other text, its head:
    // states first up to first + length - 1, the one after the head led into on bytes[0], each
    // next one on the next byte.
    struct Stretch {
        uint32_t head;
        uint32_t first;
        uint32_t length;
        const unsigned char* bytes;
    };
    std::vector<Stretch> stretches_;  // by head, and so by first state
    const Stretch* stretch_after(uint32_t head) const noexcept;
    const Stretch& stretch_holding(uint32_t state) const noexcept;

    // The next state per state row and byte class, failure links followed, for the first
    // dense_states_ states: every state while the table stays small (dense_, entries
    // pre-multiplied by the row width), else the shallow ones, where a scan spends most of its
    // steps and every failure chain ends. Each byte of some pattern is its own class, every
    // other byte class 0.
    std::array<uint16_t, 256> byte_class_{};
    std::array<uint8_t, 256> byte_of_class_{};
    unsigned class_shift_ = 0;
    size_t dense_states_ = 0;
    bool dense_ = false;
    std::unique_ptr<uint32_t[]> table_;
};

// An automaton for an engine that needs one only now and then: either built at once, or built
// the first time it is asked for, by whichever thread asks first, where building it costs more
// than most runs would ever spend in it.
class DeferredAutomaton {
  public:
    DeferredAutomaton() = default;
    DeferredAutomaton(const DeferredAutomaton&) = delete;
    DeferredAutomaton& operator=(const DeferredAutomaton&) = delete;

    // The automaton, built already.
    void hold(PatternAutomaton automaton) noexcept {
        automaton_ = std::move(automaton);
        deferred_ = false;
    }
    // To be built over these rules, whose texts must stay, when it is first asked for.
    void defer(std::vector<RuleText> rules) noexcept {
        rules_ = std::move(rules);
        deferred_ = true;
    }
    // The automaton; null when building it ran out of memory.
    const PatternAutomaton* get() const noexcept;

  private:
    std::vector<RuleText> rules_;
    bool deferred_ = false;
    mutable std::once_flag built_;
    mutable PatternAutomaton automaton_;
    mutable bool usable_ = true;
};

}  // namespace dayring
