#include "log/pattern_automaton.h"

#include <new>

#include <algorithm>
#include <bit>
#include <bitset>
#include <climits>
#include <memory>
#include <vector>

namespace dayring {

namespace {

// Every state has its row in the table while the table stays this small (entries of 4 bytes);
// beyond it only the shallow states have one, in at most ShallowEntries, and the deeper ones
// follow their children and failure links, more slowly but in little memory.
constexpr size_t DenseLimit = size_t{1} << 21;
constexpr size_t ShallowEntries = size_t{1} << 16;
// A stretch saves five bytes a state and costs a few dozen of its own: shorter rests of texts
// stay in the trie.
constexpr size_t MinStretch = 32;

// The first place two texts differ, or the shorter one's length.
size_t common_prefix(std::string_view a, std::string_view b) {
    const size_t size = std::min(a.size(), b.size());
    const auto at =
        std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(size), b.begin());
    return static_cast<size_t>(at.first - a.begin());
}

}  // namespace

// The states are the texts' distinct prefixes. With the texts sorted, the prefixes of one
// length that share their bytes are one run of texts, so each level of the trie is made from
// the runs of the level above, in order: every state's children come out consecutive and in
// breadth-first order without a container per state. A run of one text ends the trie there: the
// rest of the text is its stretch, whose states are made a level at a time too. A state's
// failure link leads to a shallower state, made by then, so it is found as the state is made,
// and with it the lowest rule on the state's failure chain and on its path from the root (a
// text holds a lower rule's text when one ends on its path or on a failure chain from it).
PatternAutomaton::PatternAutomaton(std::span<const RuleText> rules, std::span<uint8_t> holding) {
    if (rules.empty()) return;
    struct Sorted {
        std::string_view text;
        int rule;
        uint32_t position;  // in rules
    };
    std::vector<Sorted> sorted;
    sorted.reserve(rules.size());
    for (const RuleText& rule : rules)
        sorted.push_back(Sorted{rule.text, rule.rule, static_cast<uint32_t>(sorted.size())});
    std::sort(sorted.begin(), sorted.end(), [](const Sorted& a, const Sorted& b) {
        const int compared = a.text.compare(b.text);
        return compared != 0 ? compared < 0 : a.rule < b.rule;
    });

    // A text parts from its neighbours in the sorted order, and so from every other text, past
    // its longest common prefix with either: the state one byte further is its head, and the
    // bytes after that its stretch, when there are enough of them.
    size_t states = 1;
    size_t stretched = 0;
    std::array<uint8_t, 256> used{};
    size_t before = 0;  // the common prefix with the text before
    for (size_t k = 0; k < sorted.size(); ++k) {
        const std::string_view text = sorted[k].text;
        const size_t after = k + 1 < sorted.size() ? common_prefix(text, sorted[k + 1].text) : 0;
        states += text.size() - before;
        const size_t parted = std::max(before, after) + 1;
        if (text.size() >= parted + MinStretch) stretched += text.size() - parted;
        before = after;
        for (const char c : text) used[static_cast<unsigned char>(c)] = 1;
    }
    unsigned classes = 1;  // class 0 stands for no byte
    for (unsigned b = 0; b < 256; ++b) {
        if (used[b] == 0) continue;
        byte_class_[b] = static_cast<uint16_t>(classes);
        byte_of_class_[classes++] = static_cast<uint8_t>(b);
    }
    class_shift_ = static_cast<unsigned>(std::bit_width(classes - 1));
    const size_t width = size_t{1} << class_shift_;
    trie_states_ = static_cast<uint32_t>(states - stretched);
    dense_ = states * width <= DenseLimit;
    dense_states_ = dense_ ? states : std::clamp<size_t>(ShallowEntries / width, 1, trie_states_);

    // Every entry is written as its state is made (a row as a copy of another), so none is
    // cleared first.
    states_ = states;
    best_ = std::make_unique_for_overwrite<int[]>(states);
    fail_ = std::make_unique_for_overwrite<uint32_t[]>(states);
    child_begin_ = std::make_unique_for_overwrite<uint32_t[]>(size_t{trie_states_} + 1);
    in_byte_ = std::make_unique_for_overwrite<uint8_t[]>(trie_states_);
    table_ = std::make_unique_for_overwrite<uint32_t[]>(dense_states_ * width);
    best_[0] = NoRuleYet;
    in_byte_[0] = 0;
    fail_[0] = 0;

    struct Group {
        uint32_t first, last, state;  // texts first .. last - 1 of the sorted order
        int path_best;                // the lowest rule found on the way to the state
    };
    // A stretch being made: its text, the state made last in it (first, the one before its
    // first), that state's failure link and the lowest rule on the way there.
    struct Growing {
        const Sorted* text;
        uint32_t state;
        uint32_t fail;
        int path_best;
    };
    std::vector<Group> level;
    std::vector<Group> next;
    std::vector<Growing> growing;
    level.reserve(sorted.size());
    next.reserve(sorted.size());
    level.push_back(Group{0, static_cast<uint32_t>(sorted.size()), 0, NoRuleYet});
    uint32_t created = 1;
    uint32_t stretch_state = trie_states_;
    size_t rows = 0;  // the states below it have their row
    for (size_t depth = 0; !level.empty() || !growing.empty(); ++depth) {
        // The trie states above this level have all their children, the last of them up to
        // where this level's first state's children will begin.
        const uint32_t level_start = level.empty() ? trie_states_ : level.front().state;
        child_begin_[level_start] = created;
        const size_t complete = std::min<size_t>(dense_states_, level_start);
        if (complete > rows) make_rows(rows, complete);
        rows = std::max(rows, complete);
        next.clear();
        for (const Group& group : level) {
            uint32_t k = group.first;
            // Texts that end at this state sort first in their group.
            for (; k < group.last && sorted[k].text.size() == depth; ++k)
                if (!holding.empty())
                    holding[sorted[k].position] = group.path_best < sorted[k].rule ? 1 : 0;
            child_begin_[group.state] = created;
            if (k + 1 == group.last && depth > 0 && group.first == k &&
                sorted[k].text.size() >= depth + MinStretch) {
                // One text, parted from every other one: the rest of it is a stretch.
                const std::string_view text = sorted[k].text;
                growing.push_back(
                    Growing{&sorted[k], stretch_state - 1, fail_[group.state], group.path_best});
                stretches_.push_back(
                    Stretch{group.state, stretch_state, static_cast<uint32_t>(text.size() - depth),
                            reinterpret_cast<const unsigned char*>(text.data()) + depth});
                stretch_state += static_cast<uint32_t>(text.size() - depth);
                continue;
            }
            // The failure links of this level's children end at states above this level.
            const uint32_t fail = fail_[group.state];
            while (k < group.last) {
                const char byte = sorted[k].text[depth];
                uint32_t end = k + 1;
                while (end < group.last && sorted[end].text[depth] == byte) ++end;
                const auto in = static_cast<unsigned char>(byte);
                const uint32_t link = group.state == 0 ? 0 : next_state(fail, in, rows);
                int best = best_[link];
                for (uint32_t j = k; j < end && sorted[j].text.size() == depth + 1; ++j)
                    best = std::min(best, sorted[j].rule);
                in_byte_[created] = in;
                fail_[created] = link;
                best_[created] = best;
                next.push_back(Group{k, end, created, std::min(group.path_best, best)});
                ++created;
                k = end;
            }
        }
        // Each stretch begun above this level makes its state of this level; one ends with its
        // text.
        size_t kept = 0;
        for (Growing grow : growing) {
            const Sorted& text = *grow.text;
            const uint32_t state = grow.state + 1;
            const auto in = static_cast<unsigned char>(text.text[depth]);
            const uint32_t link = next_state(grow.fail, in, rows);
            int best = best_[link];
            const bool last = depth + 1 == text.text.size();
            if (last) best = std::min(best, text.rule);
            fail_[state] = link;
            best_[state] = best;
            grow.state = state;
            grow.fail = link;
            grow.path_best = std::min(grow.path_best, best);
            if (!last) {
                growing[kept++] = grow;
            } else if (!holding.empty()) {
                holding[text.position] = grow.path_best < text.rule ? 1 : 0;
            }
        }
        growing.resize(kept);
        std::swap(level, next);
    }
    child_begin_[trie_states_] = created;
    if (dense_states_ > rows) make_rows(rows, dense_states_);
    std::vector<Sorted>().swap(sorted);
    std::vector<Group>().swap(level);
    std::vector<Group>().swap(next);

    if (!dense_) return;
    for (size_t k = 0; k < dense_states_ * width; ++k) table_[k] <<= class_shift_;
    child_begin_.reset();
    in_byte_.reset();
    fail_.reset();
    std::vector<Stretch>().swap(stretches_);
}

// A state's row is its failure link's row with its own children set. Rows are made in the
// order of the states, and a failure link leads to a shallower state, which has a lower number
// but where it lies in a stretch: its row is then worked out byte by byte.
void PatternAutomaton::make_rows(size_t from, size_t to) noexcept {
    const size_t width = size_t{1} << class_shift_;
    const auto classes =
        static_cast<size_t>(*std::max_element(byte_class_.begin(), byte_class_.end()) + 1);
    for (size_t state = from; state < to; ++state) {
        uint32_t* row = &table_[state * width];
        const uint32_t fail = fail_[state];
        if (state == 0) {
            std::fill_n(row, width, 0);
        } else if (fail < state) {
            std::copy_n(&table_[size_t{fail} * width], width, row);
        } else {
            // The failure link lies in a stretch, whose states have no row yet: the row is that
            // of the first state on the link's chain that has one, under the children of the
            // states before it on the chain, a deeper one's over a shallower one's. (Asking the
            // chain for every byte anew costs its length for each, which long runs of one byte
            // make thousands of states.)
            std::bitset<256> set;
            const auto take = [&](uint32_t child_state, unsigned char byte) {
                const size_t c = byte_class_[byte];
                if (!set[c]) row[c] = child_state, set[c] = true;
            };
            uint32_t link = fail;
            for (; link >= state; link = fail_[link]) {
                if (link < trie_states_) {
                    for (uint32_t child = child_begin_[link]; child < child_begin_[link + 1];
                         ++child)
                        take(child, in_byte_[child]);
                    if (const Stretch* stretch = stretch_after(link))
                        take(stretch->first, stretch->bytes[0]);
                } else {
                    const Stretch& stretch = stretch_holding(link);
                    const size_t at = link - stretch.first;
                    if (at + 1 < stretch.length) take(link + 1, stretch.bytes[at + 1]);
                }
            }
            const uint32_t* below = &table_[size_t{link} * width];
            for (size_t c = 0; c < width; ++c)
                if (!set[c]) row[c] = c < classes ? below[c] : 0;
        }
        if (state < trie_states_) {
            for (uint32_t child = child_begin_[state]; child < child_begin_[state + 1]; ++child)
                row[byte_class_[in_byte_[child]]] = child;
            if (const Stretch* stretch = stretch_after(static_cast<uint32_t>(state)))
                row[byte_class_[stretch->bytes[0]]] = stretch->first;
        } else {
            const Stretch& stretch = stretch_holding(static_cast<uint32_t>(state));
            const size_t at = state - stretch.first;
            if (at + 1 < stretch.length)
                row[byte_class_[stretch.bytes[at + 1]]] = static_cast<uint32_t>(state + 1);
        }
    }
}

uint32_t PatternAutomaton::next_state(uint32_t state, unsigned char byte,
                                      size_t rows) const noexcept {
    // The root has its row: the chain ends there at the latest.
    for (;;) {
        if (state < rows) return table_[(size_t{state} << class_shift_) + byte_class_[byte]];
        const uint32_t child = child_of(state, byte);
        if (child != 0) return child;
        state = fail_[state];
    }
}

const PatternAutomaton::Stretch* PatternAutomaton::stretch_after(uint32_t head) const noexcept {
    const auto at = std::lower_bound(stretches_.begin(), stretches_.end(), head,
                                     [](const Stretch& s, uint32_t h) { return s.head < h; });
    return at != stretches_.end() && at->head == head ? &*at : nullptr;
}

const PatternAutomaton::Stretch& PatternAutomaton::stretch_holding(uint32_t state) const noexcept {
    const auto at =
        std::upper_bound(stretches_.begin(), stretches_.end(), state,
                         [](uint32_t s, const Stretch& stretch) { return s < stretch.first; });
    return *(at - 1);
}

uint32_t PatternAutomaton::child_of(uint32_t state, unsigned char byte) const noexcept {
    if (state >= trie_states_) {
        const Stretch& stretch = stretch_holding(state);
        const size_t at = state - stretch.first;
        return at + 1 < stretch.length && stretch.bytes[at + 1] == byte ? state + 1 : 0;
    }
    const uint8_t* bytes = in_byte_.get();
    const uint8_t* first = bytes + child_begin_[state];
    const uint8_t* last = bytes + child_begin_[state + 1];
    if (first == last) {
        const Stretch* stretch = stretch_after(state);
        return stretch != nullptr && stretch->bytes[0] == byte ? stretch->first : 0;
    }
    const uint8_t* at = std::lower_bound(first, last, byte);
    return at != last && *at == byte ? static_cast<uint32_t>(at - bytes) : 0;
}

int PatternAutomaton::run_dense(std::string_view line, size_t from, int best,
                                int lowest) const noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    uint32_t state = 0;
    for (size_t at = from; at < line.size(); ++at) {
        state = table_[state + byte_class_[bytes[at]]];
        const int rule = best_[state >> class_shift_];
        if (rule < best) {
            best = rule;
            if (best == lowest) break;
        }
    }
    return best;
}

int PatternAutomaton::run_sparse(std::string_view line, size_t from, int best,
                                 int lowest) const noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    uint32_t state = 0;
    for (size_t at = from; at < line.size(); ++at) {
        state = next_state(state, bytes[at], dense_states_);
        const int rule = best_[state];
        if (rule < best) {
            best = rule;
            if (best == lowest) break;
        }
    }
    return best;
}

const PatternAutomaton* DeferredAutomaton::get() const noexcept {
    if (deferred_) {
        std::call_once(built_, [this] {
            try {
                automaton_ = PatternAutomaton(rules_);
            } catch (const std::bad_alloc&) {
                usable_ = false;
            }
        });
    }
    return usable_ ? &automaton_ : nullptr;
}

}  // namespace dayring
