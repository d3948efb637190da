// An Aho-Corasick automaton over many pattern texts at once, each state knowing the lowest rule
// among the patterns that end there or on its failure chain. Built in flat arrays, level by
// level over the sorted texts, so that building costs a few bytes per pattern byte and time in
// proportion to the patterns' length.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace dayring {

// A rule's pattern text and its index; the text is referred to, not copied.
struct RuleText {
    int rule;
    std::string_view text;
};

class PatternAutomaton {
  public:
    PatternAutomaton() = default;
    // Over the given texts, none of them empty. Throws std::bad_alloc when memory runs out.
    explicit PatternAutomaton(std::span<const RuleText> rules);

    bool empty() const noexcept { return best_.empty(); }

    // The lowest rule below best whose text occurs in line at or after from, else best; stops
    // as soon as it finds lowest, which no rule is below.
    int run(std::string_view line, size_t from, int best, int lowest) const noexcept {
        return table_.empty() ? run_sparse(line, from, best, lowest)
                              : run_dense(line, from, best, lowest);
    }

  private:
    int run_dense(std::string_view line, size_t from, int best, int lowest) const noexcept;
    int run_sparse(std::string_view line, size_t from, int best, int lowest) const noexcept;
    uint32_t child_of(uint32_t state, unsigned char byte) const noexcept;

    // Per state, in breadth-first order, the lowest rule ending there or at any state on its
    // failure chain (INT_MAX: none).
    std::vector<int> best_;

    // Sparse form: a state's children are consecutive states, child_begin_[s] up to
    // child_begin_[s + 1], by ascending byte; in_byte_ is the byte leading into each state.
    std::vector<uint32_t> child_begin_;
    std::vector<uint8_t> in_byte_;
    std::vector<uint32_t> fail_;

    // Dense form, while it stays small: next state (pre-multiplied by the row width) per state
    // row and byte class; each byte of some pattern is its own class, every other byte class 0.
    std::array<uint16_t, 256> byte_class_{};
    unsigned class_shift_ = 0;
    std::vector<uint32_t> table_;
};

}  // namespace dayring
