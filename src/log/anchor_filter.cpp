#include "log/anchor_filter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace dayring {

namespace {

constexpr uint64_t Top = uint64_t{1} << 63;

// How common a byte is in log text, roughly: anchors are chosen among a pattern's rarest
// three-byte pieces so that ordinary lines seldom hold one.
constexpr int weight_of(unsigned char c) {
    if (c == ' ') return 12;
    for (const char common : std::string_view("etaoinsrh"))
        if (c == static_cast<unsigned char>(common)) return 10;
    if (c >= '0' && c <= '9') return 8;
    if (c >= 'a' && c <= 'z') return 7;
    for (const char mark : std::string_view(".,:;/-_=()[]\"'"))
        if (c == static_cast<unsigned char>(mark)) return 6;
    if (c >= 'A' && c <= 'Z') return 3;
    return 2;
}

constexpr auto ByteWeights = [] {
    std::array<uint8_t, 256> weights{};
    for (unsigned c = 0; c < 256; ++c)
        weights[c] = static_cast<uint8_t>(weight_of(static_cast<unsigned char>(c)));
    return weights;
}();

int byte_weight(unsigned char c) { return ByteWeights[c]; }

// Three to eight bytes, the first in the low byte.
uint64_t piece_at(const unsigned char* bytes, size_t length) {
    uint64_t piece = 0;
    for (size_t k = 0; k < length; ++k) piece |= uint64_t{bytes[k]} << (8 * k);
    return piece;
}

const char* end_of(std::string_view line) { return line.data() + line.size(); }

}  // namespace

// Longer pieces are rarer in ordinary lines, so fewer positions send the scan to compare: with
// every pattern long enough, pieces as long as keep a step of at least seven. With many rules
// the anchors grow with the step and short pieces of ids and addresses are common in ordinary
// lines: pieces a byte longer at a time, up to seven bytes, until the anchors are few again.
constexpr size_t FewAnchors = 4096;
constexpr size_t LongestLengthened = 7;

AnchorPlan anchor_plan(const RuleShape& shape) {
    AnchorPlan plan;
    const size_t shortest = shape.shortest;
    if (shortest < 3) return plan;
    plan.length = shortest >= 11 ? std::clamp<size_t>(shortest - 7, 5, 8) : shortest >= 4 ? 4 : 3;
    const auto step_of = [&](size_t length) { return std::min<size_t>(8, shortest - length + 1); };
    while (shape.rules * step_of(plan.length) > FewAnchors &&
           plan.length < std::min(LongestLengthened, shortest))
        ++plan.length;
    plan.step = step_of(plan.length);
    return plan;
}

// With every pattern at least step_ + anchor_length_ - 1 bytes long, a scan that looks only at
// every step_-th position of a line still lands inside any window of step_ consecutive piece
// positions of an occurrence. So each pattern contributes the step_ pieces of its rarest such
// window, and a line is tested at every step_-th position only.
AnchorFilter::AnchorFilter(std::span<const RuleText> rules, const AnchorPlan& plan,
                           const DeferredAutomaton& automaton, int lowest)
    : automaton_(&automaton), lowest_searched_(lowest) {
    anchor_length_ = plan.length;
    anchor_mask_ = ~uint64_t{0} >> (64 - 8 * anchor_length_);
    step_ = plan.step;
    // About 64 bits of the bit set per anchor, so that few positions are marked by chance,
    // while it stays in the processor's second-level cache; groups of about two anchors.
    const size_t anchors = rules.size() * step_;
    const auto bits = static_cast<unsigned>(
        std::clamp<int>(std::bit_width(anchors * 64 - 1), MinAnchorBits, MaxAnchorBits));
    anchor_index_mask_ = (uint32_t{1} << bits) - 1;
    anchor_bits_.assign((size_t{1} << bits) / 64, 0);
    anchor_groups_ = static_cast<uint32_t>(std::bit_ceil(std::max<size_t>(anchors / 2, 1)));
    // A piece that several patterns hold sends every line holding it to all of them: the score
    // of a piece grows with the number of patterns it occurs in, counted by a hash of the piece
    // (a few pieces share a count; the score only steers the choice).
    constexpr unsigned SharingBits = 16;
    const auto sharing_of = [](uint64_t piece) {
        return static_cast<uint32_t>((piece * 0x9E3779B97F4A7C15u) >> (64 - SharingBits));
    };
    // Each count grows once per pattern: the rule that last counted it is kept beside it.
    struct Sharing {
        uint32_t count = 0;
        int rule = 0;
    };
    std::vector<Sharing> sharing(size_t{1} << SharingBits);
    // Any window of an occurrence serves: a long pattern's anchors are chosen among its first
    // pieces, so that choosing costs no more per pattern than a short one's.
    const auto scored = [&](std::string_view pattern) {
        return std::min(pattern.size() - anchor_length_ + 1, ScoredPieces);
    };
    for (const RuleText& rule : rules) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(rule.text.data());
        for (size_t at = 0; at < scored(rule.text); ++at) {
            Sharing& entry = sharing[sharing_of(piece_at(bytes + at, anchor_length_))];
            if (entry.rule == rule.rule) continue;
            entry.rule = rule.rule;
            ++entry.count;
        }
    }
    std::vector<long> scores;
    anchors_.reserve(rules.size() * step_);
    for (const RuleText& rule : rules) {
        const std::string_view pattern = rule.text;
        const auto* bytes = reinterpret_cast<const unsigned char*>(pattern.data());
        scores.clear();
        for (size_t at = 0; at < scored(pattern); ++at) {
            long score = 1;
            for (size_t k = 0; k < anchor_length_; ++k) score *= byte_weight(bytes[at + k]);
            scores.push_back(score *
                             long{sharing[sharing_of(piece_at(bytes + at, anchor_length_))].count});
        }
        // The window of step_ pieces with the smallest sum, the first of equals.
        size_t window = 0;
        long sum = 0;
        for (size_t k = 0; k < step_; ++k) sum += scores[k];
        long rarest = sum;
        for (size_t at = 1; at + step_ <= scores.size(); ++at) {
            sum += scores[at + step_ - 1] - scores[at - 1];
            if (sum < rarest) {
                rarest = sum;
                window = at;
            }
        }
        uint64_t tail = 0;
        if (pattern.size() >= 8) std::memcpy(&tail, bytes + pattern.size() - 8, 8);
        for (size_t at = window; at < window + step_; ++at) {
            const uint64_t piece = piece_at(bytes + at, anchor_length_);
            const uint32_t hash = anchor_hash(piece);
            anchor_bits_[hash >> 6] |= uint64_t{1} << (hash & 63);
            anchors_.push_back(Anchor{piece, rule.rule, static_cast<uint32_t>(at), pattern, tail});
        }
        anchor_reach_ = std::max(anchor_reach_, window + step_ - 1);
    }
    // Grouped by a few bits of the hash, then by piece and rule, so that a marked position
    // finds its few candidates at once.
    const auto group_of = [&](uint64_t piece) { return anchor_hash(piece) & (anchor_groups_ - 1); };
    std::sort(anchors_.begin(), anchors_.end(), [&](const Anchor& a, const Anchor& b) {
        if (group_of(a.piece) != group_of(b.piece)) return group_of(a.piece) < group_of(b.piece);
        return a.piece != b.piece ? a.piece < b.piece : a.rule < b.rule;
    });
    group_start_.assign(anchor_groups_ + 1, 0);
    for (const auto& anchor : anchors_) ++group_start_[group_of(anchor.piece) + 1];
    for (size_t g = 0; g < anchor_groups_; ++g) group_start_[g + 1] += group_start_[g];
}
// Tests the positions from, from + step_, ... before to, at most Chunk of them, for a marked
// piece; bit k of the answer, counted from the top, tells about position from + k * step_.
// Without a branch or a store per position: most lines hold none or one, and a branch taken at
// random costs more than the test itself.
inline uint64_t AnchorFilter::mark_positions(const unsigned char* bytes, size_t from, size_t to,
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
    const auto bit_of = [&](uint64_t piece) {
        const uint32_t hash = anchor_hash(piece);
        return (bits[hash >> 6] >> (hash & 63)) & 1;
    };
    const auto bit_at = [&](const unsigned char* position) {
        uint64_t piece;
        std::memcpy(&piece, position, 8);
        return bit_of(piece & mask);
    };
    // Four at a time, so that the tests do not wait on each other's shift into the answer.
    size_t k = 0;
    for (; k + 4 <= whole; k += 4, at += 4 * step) {
        const uint64_t first = bit_at(at);
        const uint64_t second = bit_at(at + step);
        const uint64_t third = bit_at(at + 2 * step);
        const uint64_t fourth = bit_at(at + 3 * step);
        marked = marked << 4 | first << 3 | second << 2 | third << 1 | fourth;
    }
    for (; k < whole; ++k, at += step) marked = marked << 1 | bit_at(at);
    for (size_t k = whole; k < count; ++k, at += step)
        marked = marked << 1 | bit_of(piece_at(at, anchor_length_));
    return count == 0 ? 0 : marked << (64 - count);
}

// Compares the patterns anchored on the piece at a marked position of the line in place, lower
// rules than the best so far only. Comparing is limited to a few times the line's length; past
// that the automaton finishes the line from the earliest place a pattern not yet compared can
// start. True when the line's answer is settled.
inline bool AnchorFilter::verify_at(std::string_view line, size_t at, int& best,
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
    const Anchor* entry = anchors_.data() + group_start_[hash & (anchor_groups_ - 1)];
    const Anchor* end = anchors_.data() + group_start_[(hash & (anchor_groups_ - 1)) + 1];
    while (entry != end && entry->piece != piece) ++entry;
    for (; entry != end && entry->piece == piece && entry->rule < best; ++entry) {
        if (entry->offset > at) continue;
        const size_t start = at - entry->offset;
        const size_t length = entry->pattern.size();
        if (length > size - start) continue;
        if (length > budget) {
            if (const PatternAutomaton* automaton = automaton_->get()) {
                const size_t from = at > anchor_reach_ ? at - anchor_reach_ : 0;
                best = automaton->run(line, from, best, lowest_searched_);
                return true;
            }
            // No automaton to be had: comparing goes on, however long it takes.
            budget = SIZE_MAX;
        }
        budget -= length;
        // The last eight bytes first: the anchor sits in the rarest part, which is seldom the
        // end, so most false candidates fail here without a call.
        uint64_t tail = entry->tail;
        if (length >= 8) std::memcpy(&tail, bytes + start + length - 8, 8);
        if (tail == entry->tail && std::memcmp(bytes + start, entry->pattern.data(), length) == 0) {
            best = entry->rule;
            if (best == lowest_searched_) return true;
            // The entries are by rule: the rest of them are higher.
            while (entry + 1 != end && (entry + 1)->piece == piece) ++entry;
        }
    }
    return false;
}

// Tests every step_-th position of the line for an anchor, a chunk of positions at a time, and
// compares the patterns anchored at those marked.
int AnchorFilter::first(std::string_view line, int best) const noexcept {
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

// The positions are tested across the lines' bytes as one run, separators included: an
// occurrence lies inside its line, and every step_-th position of any run still lands in each
// occurrence's anchored window. A marked position counts for the line its piece lies in whole.
void AnchorFilter::first_of_run(std::span<const std::string_view> lines,
                                std::span<int> matches) const noexcept {
    const char* first = lines.front().data();
    const auto* bytes = reinterpret_cast<const unsigned char*>(first);
    const auto size = static_cast<size_t>(end_of(lines.back()) - first);
    if (size < anchor_length_) return;
    // The line the marked positions have reached: where it lies in the run, what comparing in
    // it has found and what it may still spend.
    size_t current = 0;
    size_t line_start = 0;
    size_t line_end = lines[0].size();
    int best = matches[0];
    size_t budget = 4 * lines[0].size() + 256;
    bool settled = best <= lowest_searched_;

    const size_t end = size - anchor_length_ + 1;
    for (size_t chunk = 0; chunk < end; chunk += Chunk * step_) {
        for (uint64_t marked =
                 mark_positions(bytes, chunk, std::min(end, chunk + Chunk * step_), size);
             marked != 0; marked &= ~(Top >> std::countl_zero(marked))) {
            const size_t at = chunk + std::countl_zero(marked) * step_;
            if (at + anchor_length_ > line_end) {
                matches[current] = best;
                // The last line ends the run, so some line holds the piece's end.
                do {
                    ++current;
                    line_start = static_cast<size_t>(lines[current].data() - first);
                    line_end = line_start + lines[current].size();
                } while (at + anchor_length_ > line_end);
                best = matches[current];
                budget = 4 * lines[current].size() + 256;
                settled = best <= lowest_searched_;
            }
            if (settled || at < line_start) continue;
            settled = verify_at(lines[current], at - line_start, best, budget);
        }
    }
    matches[current] = best;
}

}  // namespace dayring
