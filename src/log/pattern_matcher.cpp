#include "log/pattern_matcher.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace dayring {

namespace {

constexpr int None = INT_MAX;
constexpr uint64_t Top = uint64_t{1} << 63;
// The dense table is used while it stays this small (entries of 4 bytes); beyond it the
// automaton runs over its failure links, more slowly but in little memory.
constexpr size_t DenseLimit = size_t{1} << 21;

// How common a byte is in log text, roughly: anchors are chosen among a pattern's rarest
// three-byte pieces so that ordinary lines seldom hold one.
int byte_weight(unsigned char c) {
    if (c == ' ') return 12;
    if (std::strchr("etaoinsrh", c) != nullptr && c != '\0') return 10;
    if (c >= '0' && c <= '9') return 8;
    if (c >= 'a' && c <= 'z') return 7;
    if (std::strchr(".,:;/-_=()[]\"'", c) != nullptr && c != '\0') return 6;
    if (c >= 'A' && c <= 'Z') return 3;
    return 2;
}

// Three to eight bytes, the first in the low byte.
uint64_t piece_at(const unsigned char* bytes, size_t length) {
    uint64_t piece = 0;
    for (size_t k = 0; k < length; ++k) piece |= uint64_t{bytes[k]} << (8 * k);
    return piece;
}

struct BuildNode {
    std::vector<std::pair<unsigned char, uint32_t>> edges;  // sorted by byte once built
    int out = None;
};

uint32_t child_of(const BuildNode& node, unsigned char byte) {
    const auto at = std::lower_bound(node.edges.begin(), node.edges.end(), byte,
                                     [](const std::pair<unsigned char, uint32_t>& edge,
                                        unsigned char b) { return edge.first < b; });
    return at != node.edges.end() && at->first == byte ? at->second : 0;
}

}  // namespace

int first_match_in_order(std::string_view line, const PatternList& patterns) {
    for (int index = 1; index <= patterns.count(); ++index)
        if (find_text(line, patterns.rule(index).pattern.view()) > 0) return index;
    return NoMatch;
}

PatternMatcher::PatternMatcher(const PatternList& patterns) {
    std::vector<BuildNode> nodes(1);
    size_t shortest = static_cast<size_t>(-1);
    std::array<bool, 256> used{};
    for (int index = 1; index <= patterns.count(); ++index) {
        const std::string_view pattern = patterns.rule(index).pattern.view();
        if (lowest_rule_ == NoMatch) lowest_rule_ = index;
        if (pattern.empty()) {
            if (empty_rule_ == NoMatch) empty_rule_ = index;
            continue;
        }
        has_patterns_ = true;
        shortest = std::min(shortest, pattern.size());
        uint32_t state = 0;
        for (const char c : pattern) {
            const auto byte = static_cast<unsigned char>(c);
            used[byte] = true;
            auto& edges = nodes[state].edges;
            auto at = std::find_if(edges.begin(), edges.end(),
                                   [byte](const auto& edge) { return edge.first == byte; });
            if (at == edges.end()) {
                const auto next = static_cast<uint32_t>(nodes.size());
                edges.emplace_back(byte, next);
                nodes.emplace_back();
                state = next;
            } else {
                state = at->second;
            }
        }
        nodes[state].out = std::min(nodes[state].out, index);
    }
    if (!has_patterns_) return;
    for (auto& node : nodes) std::sort(node.edges.begin(), node.edges.end());

    // Failure links and the best rule per state, shallow states first.
    const size_t states = nodes.size();
    fail_.assign(states, 0);
    best_.assign(states, None);
    std::vector<uint32_t> order;
    order.reserve(states);
    order.push_back(0);
    best_[0] = nodes[0].out;
    for (size_t k = 0; k < order.size(); ++k) {
        const uint32_t from = order[k];
        for (const auto& [byte, to] : nodes[from].edges) {
            uint32_t link = 0;
            if (from != 0) {
                uint32_t f = fail_[from];
                while (f != 0 && child_of(nodes[f], byte) == 0) f = fail_[f];
                link = child_of(nodes[f], byte);
            }
            fail_[to] = link;
            best_[to] = std::min(nodes[to].out, best_[link]);
            order.push_back(to);
        }
    }

    // Byte classes: each byte of some pattern its own class, every other byte class 0.
    std::array<unsigned char, 257> byte_of{};  // class 0 stands for no byte
    unsigned classes = 1;
    for (unsigned b = 0; b < 256; ++b) {
        if (!used[b]) continue;
        byte_class_[b] = static_cast<uint16_t>(classes);
        byte_of[classes] = static_cast<unsigned char>(b);
        ++classes;
    }
    class_shift_ = static_cast<unsigned>(std::bit_width(classes - 1));
    const size_t width = size_t{1} << class_shift_;
    if (states * width <= DenseLimit) {
        table_.assign(states * width, 0);
        for (const uint32_t state : order) {
            uint32_t* row = &table_[state * width];
            const uint32_t* fallback = &table_[size_t{fail_[state]} * width];
            for (unsigned c = 1; c < classes; ++c) {
                const uint32_t next = child_of(nodes[state], byte_of[c]);
                row[c] = next != 0 ? next << class_shift_ : (state == 0 ? 0 : fallback[c]);
            }
        }
        fail_.clear();
        fail_.shrink_to_fit();
    } else {
        edge_begin_.reserve(states + 1);
        for (const auto& node : nodes) {
            edge_begin_.push_back(static_cast<uint32_t>(edge_byte_.size()));
            for (const auto& [byte, to] : node.edges) {
                edge_byte_.push_back(byte);
                edge_target_.push_back(to);
            }
        }
        edge_begin_.push_back(static_cast<uint32_t>(edge_byte_.size()));
    }

    // Anchors. With every pattern at least step_ + anchor_length_ - 1 bytes long, a scan that
    // looks only at every step_-th position of a line still lands inside any window of step_
    // consecutive piece positions of an occurrence. So each pattern contributes the step_ pieces
    // of its rarest such window, and a line is tested at every step_-th position only.
    if (shortest < 3) return;
    filter_ = true;
    // Longer pieces are rarer in ordinary lines, so fewer positions send the scan to compare:
    // with every pattern long enough, pieces as long as keep a step of at least seven.
    anchor_length_ = shortest >= 11  ? std::clamp<size_t>(shortest - 7, 5, 8)
                     : shortest >= 4 ? 4
                                     : 3;
    anchor_mask_ = ~uint64_t{0} >> (64 - 8 * anchor_length_);
    step_ = std::min(MaxStep, shortest - anchor_length_ + 1);
    anchor_bits_.assign((size_t{1} << AnchorBits) / 64, 0);
    // A piece that several patterns hold sends every line holding it to all of them: the score
    // of a piece grows with the number of patterns it occurs in.
    std::unordered_map<uint64_t, long> sharing;
    for (int index = 1; index <= patterns.count(); ++index) {
        const std::string_view pattern = patterns.rule(index).pattern.view();
        const auto* bytes = reinterpret_cast<const unsigned char*>(pattern.data());
        std::vector<uint64_t> pieces;
        for (size_t at = 0; at + anchor_length_ <= pattern.size(); ++at)
            pieces.push_back(piece_at(bytes + at, anchor_length_));
        std::sort(pieces.begin(), pieces.end());
        pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
        for (const uint64_t piece : pieces) ++sharing[piece];
    }
    for (int index = 1; index <= patterns.count(); ++index) {
        const std::string_view pattern = patterns.rule(index).pattern.view();
        const auto* bytes = reinterpret_cast<const unsigned char*>(pattern.data());
        if (pattern.empty()) continue;
        std::vector<long> scores;
        for (size_t at = 0; at + anchor_length_ <= pattern.size(); ++at) {
            long score = 1;
            for (size_t k = 0; k < anchor_length_; ++k) score *= byte_weight(bytes[at + k]);
            scores.push_back(score * sharing[piece_at(bytes + at, anchor_length_)]);
        }
        size_t window = 0;
        long rarest = LONG_MAX;
        for (size_t at = 0; at + step_ <= scores.size(); ++at) {
            long score = 0;
            for (size_t k = 0; k < step_; ++k) score += scores[at + k];
            if (score < rarest) {
                rarest = score;
                window = at;
            }
        }
        for (size_t at = window; at < window + step_; ++at) {
            const uint64_t piece = piece_at(bytes + at, anchor_length_);
            const uint32_t hash = anchor_hash(piece);
            anchor_bits_[hash >> 6] |= uint64_t{1} << (hash & 63);
            uint64_t tail = 0;
            if (pattern.size() >= 8) std::memcpy(&tail, bytes + pattern.size() - 8, 8);
            anchors_.push_back(Anchor{piece, index, static_cast<uint32_t>(at), pattern, tail});
        }
        anchor_reach_ = std::max(anchor_reach_, window + step_ - 1);
    }
    // Grouped by a few bits of the hash, then by piece and rule, so that a marked position
    // finds its few candidates at once.
    const auto group_of = [](uint64_t piece) { return anchor_hash(piece) & (AnchorGroups - 1); };
    std::sort(anchors_.begin(), anchors_.end(), [&](const Anchor& a, const Anchor& b) {
        if (group_of(a.piece) != group_of(b.piece)) return group_of(a.piece) < group_of(b.piece);
        return a.piece != b.piece ? a.piece < b.piece : a.rule < b.rule;
    });
    group_start_.assign(AnchorGroups + 1, 0);
    for (const auto& anchor : anchors_) ++group_start_[group_of(anchor.piece) + 1];
    for (size_t g = 0; g < AnchorGroups; ++g) group_start_[g + 1] += group_start_[g];
}

// Tests the positions from, from + step_, ... before to, at most Chunk of them, for a marked
// piece; bit k of the answer, counted from the top, tells about position from + k * step_.
// Without a branch or a store per position: most lines hold none or one, and a branch taken at
// random costs more than the test itself.
inline uint64_t PatternMatcher::mark_positions(const unsigned char* bytes, size_t from, size_t to,
                                               size_t size) const noexcept {
    const uint64_t* bits = anchor_bits_.data();
    const size_t step = step_;
    const uint64_t mask = anchor_mask_;
    const size_t count = (to - from + step - 1) / step;
    // The positions whose eight bytes lie inside are read a word at a time.
    size_t whole = 0;
    if (std::endian::native == std::endian::little && from + 8 <= size)
        whole = std::min(count, (size - 8 - from) / step + 1);
    uint64_t marked = 0;
    const unsigned char* at = bytes + from;
    for (size_t k = 0; k < whole; ++k, at += step) {
        uint64_t piece;
        std::memcpy(&piece, at, 8);
        const uint32_t hash = anchor_hash(piece & mask);
        marked = marked << 1 | ((bits[hash >> 6] >> (hash & 63)) & 1);
    }
    for (size_t k = whole; k < count; ++k, at += step) {
        const uint32_t hash = anchor_hash(piece_at(at, anchor_length_));
        marked = marked << 1 | ((bits[hash >> 6] >> (hash & 63)) & 1);
    }
    return count == 0 ? 0 : marked << (64 - count);
}

// Compares the patterns anchored on the piece at a marked position of the line in place, lower
// rules than the best so far only. Comparing is limited to a few times the line's length; past
// that the automaton finishes the line from the earliest place a pattern not yet compared can
// start. True when the line's answer is settled.
inline bool PatternMatcher::verify_at(std::string_view line, size_t at, int& best,
                                      size_t& budget) const noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    const size_t size = line.size();
    uint64_t piece;
    if (std::endian::native == std::endian::little && at + 8 <= size) {
        std::memcpy(&piece, bytes + at, 8);
        piece &= anchor_mask_;
    } else {
        piece = piece_at(bytes + at, anchor_length_);
    }
    const uint32_t hash = anchor_hash(piece);
    const Anchor* entry = anchors_.data() + group_start_[hash & (AnchorGroups - 1)];
    const Anchor* end = anchors_.data() + group_start_[(hash & (AnchorGroups - 1)) + 1];
    while (entry != end && entry->piece != piece) ++entry;
    for (; entry != end && entry->piece == piece && entry->rule < best; ++entry) {
        if (entry->offset > at) continue;
        const size_t start = at - entry->offset;
        const size_t length = entry->pattern.size();
        if (length > size - start) continue;
        if (length > budget) {
            const size_t from = at > anchor_reach_ ? at - anchor_reach_ : 0;
            best = table_.empty() ? run_sparse(line, from, best) : run_dense(line, from, best);
            return true;
        }
        budget -= length;
        // The last eight bytes first: the anchor sits in the rarest part, which is seldom the
        // end, so most false candidates fail here without a call.
        uint64_t tail = entry->tail;
        if (length >= 8) std::memcpy(&tail, bytes + start + length - 8, 8);
        if (tail == entry->tail && std::memcmp(bytes + start, entry->pattern.data(), length) == 0) {
            best = entry->rule;
            if (best == lowest_rule_) return true;
            // The entries are by rule: the rest of them are higher.
            while (entry + 1 != end && (entry + 1)->piece == piece) ++entry;
        }
    }
    return false;
}

// Tests every step_-th position of the line for an anchor, a chunk of positions at a time, and
// compares the patterns anchored at those marked.
int PatternMatcher::verify_anchors(std::string_view line, int best) const noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    const size_t size = line.size();
    if (size < anchor_length_) return best;
    const size_t end = size - anchor_length_ + 1;  // past the last position a piece fits at
    size_t budget = 4 * size + 256;
    for (size_t chunk = 0; chunk < end; chunk += Chunk * step_) {
        for (uint64_t marked =
                 mark_positions(bytes, chunk, std::min(end, chunk + Chunk * step_), size);
             marked != 0; marked &= ~(Top >> std::countl_zero(marked)))
            if (verify_at(line, chunk + std::countl_zero(marked) * step_, best, budget))
                return best;
    }
    return best;
}

int PatternMatcher::run_dense(std::string_view line, size_t from, int best) const noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    uint32_t state = 0;
    for (size_t at = from; at < line.size(); ++at) {
        state = table_[state + byte_class_[bytes[at]]];
        const int rule = best_[state >> class_shift_];
        if (rule < best) {
            best = rule;
            if (best == lowest_rule_) break;
        }
    }
    return best;
}

int PatternMatcher::run_sparse(std::string_view line, size_t from, int best) const noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    uint32_t state = 0;
    for (size_t at = from; at < line.size(); ++at) {
        const unsigned char byte = bytes[at];
        for (;;) {
            const uint8_t* first = edge_byte_.data() + edge_begin_[state];
            const uint8_t* last = edge_byte_.data() + edge_begin_[state + 1];
            const uint8_t* edge = std::lower_bound(first, last, byte);
            if (edge != last && *edge == byte) {
                state = edge_target_[static_cast<size_t>(edge - edge_byte_.data())];
                break;
            }
            if (state == 0) break;
            state = fail_[state];
        }
        const int rule = best_[state];
        if (rule < best) {
            best = rule;
            if (best == lowest_rule_) break;
        }
    }
    return best;
}

int PatternMatcher::first_match(std::string_view line) const noexcept {
    if (line.empty()) return NoMatch;
    int best = empty_rule_ != NoMatch ? empty_rule_ : None;
    if (has_patterns_ && best != lowest_rule_) {
        if (filter_)
            best = verify_anchors(line, best);
        else
            best = table_.empty() ? run_sparse(line, 0, best) : run_dense(line, 0, best);
    }
    return best == None ? NoMatch : best;
}

// The positions are tested across the lines' bytes as one run, separators included: an
// occurrence lies inside its line, and every step_-th position of any run still lands in each
// occurrence's anchored window. A marked position counts for the line its piece lies in whole.
void PatternMatcher::first_matches(std::span<const std::string_view> lines,
                                   std::span<int> matches) const noexcept {
    const int start = empty_rule_ != NoMatch ? empty_rule_ : None;
    if (!filter_ || start == lowest_rule_) {
        for (size_t i = 0; i < lines.size(); ++i) matches[i] = first_match(lines[i]);
        return;
    }
    for (size_t i = 0; i < lines.size(); ++i) matches[i] = lines[i].empty() ? NoMatch : start;
    if (lines.empty()) return;
    const char* first = lines.front().data();
    const auto* bytes = reinterpret_cast<const unsigned char*>(first);
    const auto size = static_cast<size_t>(lines.back().data() + lines.back().size() - first);

    if (size >= anchor_length_) {
        // The line the marked positions have reached: where it lies in the run, what comparing
        // in it has found and what it may still spend.
        size_t current = 0;
        size_t line_start = 0;
        size_t line_end = lines[0].size();
        int best = start;
        size_t budget = 4 * lines[0].size() + 256;
        bool settled = false;

        const size_t end = size - anchor_length_ + 1;
        for (size_t chunk = 0; chunk < end; chunk += Chunk * step_) {
            for (uint64_t marked =
                     mark_positions(bytes, chunk, std::min(end, chunk + Chunk * step_), size);
                 marked != 0; marked &= ~(Top >> std::countl_zero(marked))) {
                const size_t at = chunk + std::countl_zero(marked) * step_;
                if (at + anchor_length_ > line_end) {
                    if (!lines[current].empty()) matches[current] = best;
                    // The last line ends the run, so some line holds the piece's end.
                    do {
                        ++current;
                        line_start = static_cast<size_t>(lines[current].data() - first);
                        line_end = line_start + lines[current].size();
                    } while (at + anchor_length_ > line_end);
                    best = start;
                    budget = 4 * lines[current].size() + 256;
                    settled = false;
                }
                if (settled || at < line_start) continue;
                settled = verify_at(lines[current], at - line_start, best, budget);
            }
        }
        if (!lines[current].empty()) matches[current] = best;
    }
    for (size_t i = 0; i < lines.size(); ++i)
        if (matches[i] == None) matches[i] = NoMatch;
}

}  // namespace dayring
