#include "log/pattern_automaton.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <numeric>

namespace dayring {

namespace {

constexpr int None = INT_MAX;
// The dense table is used while it stays this small (entries of 4 bytes); beyond it the
// automaton runs over its failure links, more slowly but in little memory.
constexpr size_t DenseLimit = size_t{1} << 21;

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
// breadth-first order without a container per state.
PatternAutomaton::PatternAutomaton(std::span<const RuleText> rules) {
    if (rules.empty()) return;
    std::vector<uint32_t> order(rules.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const int compared = rules[a].text.compare(rules[b].text);
        return compared != 0 ? compared < 0 : rules[a].rule < rules[b].rule;
    });
    const auto text = [&](uint32_t k) { return rules[order[k]].text; };

    size_t states = 1;
    for (size_t k = 0; k < order.size(); ++k)
        states += text(k).size() - (k == 0 ? 0 : common_prefix(text(k - 1), text(k)));
    best_.assign(states, None);
    child_begin_.assign(states + 1, 0);
    in_byte_.assign(states, 0);

    struct Group {
        uint32_t first, last, state;  // texts first .. last - 1 of the sorted order
    };
    std::vector<Group> level{{0, static_cast<uint32_t>(order.size()), 0}};
    std::vector<Group> next;
    uint32_t created = 1;
    for (size_t depth = 0; !level.empty(); ++depth) {
        next.clear();
        for (const Group& group : level) {
            uint32_t k = group.first;
            // Texts that end at this state sort first in their group.
            for (; k < group.last && text(k).size() == depth; ++k)
                best_[group.state] = std::min(best_[group.state], rules[order[k]].rule);
            child_begin_[group.state] = created;
            while (k < group.last) {
                const char byte = text(k)[depth];
                uint32_t end = k + 1;
                while (end < group.last && text(end)[depth] == byte) ++end;
                in_byte_[created] = static_cast<uint8_t>(byte);
                next.push_back(Group{k, end, created});
                ++created;
                k = end;
            }
        }
        std::swap(level, next);
    }
    child_begin_[states] = created;
    std::vector<uint32_t>().swap(order);
    std::vector<Group>().swap(level);
    std::vector<Group>().swap(next);

    // Failure links and the best rule per state, shallow states first.
    fail_.assign(states, 0);
    std::array<bool, 256> used{};
    for (uint32_t parent = 0; parent < states; ++parent) {
        for (uint32_t state = child_begin_[parent]; state < child_begin_[parent + 1]; ++state) {
            const unsigned char byte = in_byte_[state];
            used[byte] = true;
            uint32_t link = 0;
            if (parent != 0) {
                for (uint32_t f = fail_[parent];; f = fail_[f]) {
                    link = child_of(f, byte);
                    if (link != 0 || f == 0) break;
                }
            }
            fail_[state] = link;
            best_[state] = std::min(best_[state], best_[link]);
        }
    }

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
    if (states * width > DenseLimit) return;
    table_.assign(states * width, 0);
    for (uint32_t state = 0; state < states; ++state) {
        uint32_t* row = &table_[state * width];
        if (state != 0) std::copy_n(&table_[size_t{fail_[state]} * width], width, row);
        for (uint32_t child = child_begin_[state]; child < child_begin_[state + 1]; ++child)
            row[byte_class_[in_byte_[child]]] = child << class_shift_;
    }
    std::vector<uint32_t>().swap(child_begin_);
    std::vector<uint8_t>().swap(in_byte_);
    std::vector<uint32_t>().swap(fail_);
}

uint32_t PatternAutomaton::child_of(uint32_t state, unsigned char byte) const noexcept {
    const uint8_t* bytes = in_byte_.data();
    const uint8_t* first = bytes + child_begin_[state];
    const uint8_t* last = bytes + child_begin_[state + 1];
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
        const unsigned char byte = bytes[at];
        for (;;) {
            const uint32_t next = child_of(state, byte);
            if (next != 0) {
                state = next;
                break;
            }
            if (state == 0) break;
            state = fail_[state];
        }
        const int rule = best_[state];
        if (rule < best) {
            best = rule;
            if (best == lowest) break;
        }
    }
    return best;
}

}  // namespace dayring
