// The anchor filter: pieces of three to eight bytes of each pattern, hashed into a bit set,
// tested at every few positions of a line. A line with no anchor at those positions holds no
// pattern; where one is found, the patterns anchored on that piece are compared in place, and
// where comparing grows costly the automaton over the same rules finishes the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "log/pattern_automaton.h"

namespace dayring {

// The rule set's shape after the matcher's first test, which decides the engine.
struct RuleShape {
    size_t rules = 0;     // of two or more bytes
    size_t shortest = 0;  // of those
    size_t bytes = 0;     // their total length
};

// How the anchor filter samples lines for a rule set of that shape: pieces of length bytes at
// every step-th position (step 0: no filter works, some rule is shorter than three bytes).
struct AnchorPlan {
    size_t length = 0;
    size_t step = 0;
};
AnchorPlan anchor_plan(const RuleShape& shape);

class AnchorFilter {
  public:
    AnchorFilter() = default;
    // Over the rules, none shorter than plan.length + plan.step - 1 bytes, lowest the lowest of
    // them; the automaton is over the same rules (or some of them and rules that hold them) and
    // must stay while the filter is used. Throws std::bad_alloc.
    AnchorFilter(std::span<const RuleText> rules, const AnchorPlan& plan,
                 const DeferredAutomaton& automaton, int lowest);

    // The lowest rule below best that occurs in the line, else best.
    int first(std::string_view line, int best) const noexcept;
    // The same for each line, matches holding each one's best so far. The lines lie in order in
    // one piece of memory; the bytes between them are read but never matched.
    void first_of_run(std::span<const std::string_view> lines,
                      std::span<int> matches) const noexcept;

  private:
    // A multiplication, a shift and a mask: the scan hashes every tested position of every
    // line. The product's top bits, cut to the bit set's size.
    uint32_t anchor_hash(uint64_t piece) const noexcept {
        return static_cast<uint32_t>((piece * 0x9E3779B97F4A7C15u) >> (64 - MaxAnchorBits)) &
               anchor_index_mask_;
    }

    // Pieces are tested at every step_-th position. An occurrence starts at most anchor_reach_
    // bytes before the position that found it, which is where the automaton takes over when
    // comparing in place grows costly.
    static constexpr size_t ScoredPieces = 1024;  // of a pattern, at most, its anchors among them
    struct Anchor {
        uint64_t piece;  // the bytes, the first in the low byte
        int rule;
        uint32_t offset;  // of the piece in the pattern
        std::string_view pattern;
        uint64_t tail;  // its last eight bytes (when it has as many)
    };
    static constexpr size_t Chunk = 64;  // positions tested before the marked ones are compared
    uint64_t mark_positions(const unsigned char* bytes, size_t from, size_t to,
                            size_t size) const noexcept;
    bool verify_at(std::string_view line, size_t at, int& best, size_t& budget) const noexcept;

    size_t anchor_length_ = 4;  // 3 when some pattern is that short, more when all are long
    uint64_t anchor_mask_ = 0xFFFFFFFFu;
    size_t step_ = 1;
    size_t anchor_reach_ = 0;
    static constexpr int MinAnchorBits = 17;
    static constexpr int MaxAnchorBits = 21;                           // 256 KiB
    uint32_t anchor_index_mask_ = (uint32_t{1} << MinAnchorBits) - 1;  // of the bit set's size
    std::vector<uint64_t> anchor_bits_;
    uint32_t anchor_groups_ = 1;
    std::vector<Anchor> anchors_;        // by group, then by piece, then by rule
    std::vector<uint32_t> group_start_;  // where each group's anchors begin

    const DeferredAutomaton* automaton_ = nullptr;
    int lowest_searched_ = 0;
};

}  // namespace dayring
