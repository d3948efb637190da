// The pattern test of a log line: the lowest-indexed rule whose pattern text occurs in the line.
// Built once from the configured rules, so that the work per line follows the line's length,
// not the number of rules.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "config/config.h"

namespace dayring {

// The index of no rule.
constexpr int NoMatch = 0;

// The plain definition: the rules in index order, the first whose pattern occurs (find_text
// greater than 0) wins. An empty pattern occurs in every line but the empty one.
int first_match_in_order(std::string_view line, const PatternList& patterns);

// An Aho-Corasick automaton over all the patterns at once, each state knowing the lowest rule
// among the patterns that end there, run as a dense table over byte classes (or, for very large
// pattern sets, over its failure links). In front of it a filter on anchors of three to eight
// bytes: a line that holds no pattern's anchor is passed over, and one that does mostly settles
// its answer by comparing the few patterns anchored there.
class PatternMatcher {
  public:
    // The matcher refers to the rules' texts: they must stay, unchanged, while it is used.
    explicit PatternMatcher(const PatternList& patterns);

    // The same answer as first_match_in_order over the rules it was built from.
    int first_match(std::string_view line) const noexcept;
    // first_match of each line, into matches (as many as there are lines). The lines lie in
    // order in one piece of memory, each after the one before, whatever bytes lie between them;
    // those bytes are read too but never matched.
    void first_matches(std::span<const std::string_view> lines,
                       std::span<int> matches) const noexcept;

  private:
    static constexpr int AnchorBits = 17;
    // Shifts and exclusive-or only: the scan hashes every position of every line.
    static constexpr uint32_t anchor_hash(uint64_t piece) noexcept {
        return static_cast<uint32_t>((piece * 0x9E3779B97F4A7C15u) >> (64 - AnchorBits));
    }

    int run_dense(std::string_view line, size_t from, int best) const noexcept;
    int run_sparse(std::string_view line, size_t from, int best) const noexcept;

    int empty_rule_ = NoMatch;   // the lowest rule with an empty pattern
    int lowest_rule_ = NoMatch;  // no answer can be lower: scanning can stop there
    bool has_patterns_ = false;  // some pattern is not empty

    // Per state, the lowest rule ending there or at any state on its failure chain (INT_MAX:
    // none).
    std::vector<int> best_;

    // Dense form: next state (pre-multiplied by the row width) per state row and byte class.
    std::array<uint16_t, 256> byte_class_{};
    unsigned class_shift_ = 0;
    std::vector<uint32_t> table_;

    // Sparse form: sorted edges per state and the failure links.
    std::vector<uint32_t> edge_begin_;
    std::vector<uint8_t> edge_byte_;
    std::vector<uint32_t> edge_target_;
    std::vector<uint32_t> fail_;

    // The anchor filter: pieces of three to eight bytes of each pattern, hashed into a bit set,
    // tested at every step_-th position of a line. A line with no anchor at those positions
    // holds no pattern; where one is found, the patterns anchored on that piece are compared in
    // place. An occurrence starts at most anchor_reach_ bytes before the position that found it,
    // which is where the automaton takes over when comparing in place grows costly.
    static constexpr size_t MaxStep = 8;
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
    int verify_anchors(std::string_view line, int best) const noexcept;

    bool filter_ = false;
    size_t anchor_length_ = 4;  // 3 when some pattern is that short, more when all are long
    uint64_t anchor_mask_ = 0xFFFFFFFFu;
    static constexpr size_t LongAnchor = 4;
    static constexpr size_t LongAnchorFrom = 11;
    size_t step_ = 1;
    size_t anchor_reach_ = 0;
    std::vector<uint64_t> anchor_bits_;
    static constexpr uint32_t AnchorGroups = 4096;
    std::vector<Anchor> anchors_;        // by group, then by piece, then by rule
    std::vector<uint32_t> group_start_;  // where each group's anchors begin
};

}  // namespace dayring
