/*
 * Implements texts as length-checked byte strings. Operations that produce a text work on views or
 * a local string and hand the bytes to make_text, so the length limit and the out-of-storage error
 * are enforced in one place, Text::assign. The caller's place is passed along at every step, so an
 * error names the code that asked for the operation and not this code.
 */
#include "services/text/text.h"

#include <algorithm>
#include <array>
#include <new>

#include "services/text/run_error.h"

namespace dayring {

namespace {

constexpr unsigned char Blank = 0x20;

void check_length(size_t length, Here where) {
    if (length > static_cast<size_t>(Text::MaxLength))
        raise_error(ErrorNumber::IllegalFunctionCall, where);
}

// Accented letters of code page 850 and their capitals; three map to a plain ASCII capital.
struct CasePair {
    unsigned char lower;
    unsigned char upper;
};
constexpr std::array<CasePair, 32> UpperCasePairs{{
    {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0xB6}, {0x84, 0x8E}, {0x85, 0xB7}, {0x86, 0x8F},
    {0x87, 0x80}, {0x88, 0xD2}, {0x89, 0xD3}, {0x8A, 0xD4}, {0x8B, 0xD8}, {0x8C, 0xD7},
    {0x8D, 0xDE}, {0x91, 0x92}, {0x93, 0xE2}, {0x94, 0x99}, {0x95, 0xE3}, {0x96, 0xEA},
    {0x97, 0xEB}, {0x98, 0x59}, {0x9B, 0x9D}, {0xA0, 0xB5}, {0xA1, 0xD6}, {0xA2, 0xE0},
    {0xA3, 0xE9}, {0xA4, 0xA5}, {0xA6, 0x41}, {0xA7, 0x4F}, {0xC6, 0xC7}, {0xE4, 0xE5},
    {0xE7, 0xE8}, {0xEC, 0xED},
}};

// Starts from the identity, so a byte without a capital maps to itself, then overlays a-z and the
// accented pairs.
constexpr std::array<unsigned char, 256> make_upper_case_map() {
    std::array<unsigned char, 256> map{};
    for (int b = 0; b < 256; ++b) map[b] = static_cast<unsigned char>(b);
    for (int b = 'a'; b <= 'z'; ++b) map[b] = static_cast<unsigned char>(b - 'a' + 'A');
    for (const auto& pair : UpperCasePairs) {
        map[pair.lower] = pair.upper;
        map[pair.upper] = pair.upper;
    }
    return map;
}
constexpr auto UpperCaseMap = make_upper_case_map();

}  // namespace

Text::Text(const char* bytes, Here where) : Text(std::string_view(bytes), where) {}

Text::Text(std::string_view bytes, Here where) { assign(bytes, where); }

void Text::assign(std::string_view bytes, Here where) {
    // Checked before bytes_ is touched, so a text refused for its length leaves the old content in
    // place.
    check_length(bytes.size(), where);
    try {
        bytes_.assign(bytes);
    } catch (const std::bad_alloc&) {
        raise_error(ErrorNumber::OutOfStringSpace, where);
    }
}

Text make_text(std::string_view bytes, Here where) { return Text(bytes, where); }

// Only a-z are raised here, not the accented letters that upper_case also handles. The arguments
// "", "ab" and "c" join to " ab c" and give "AB C".
Text command_tail(std::span<const char* const> arguments, Here where) {
    std::string tail;
    try {
        std::string joined;
        for (size_t i = 0; i < arguments.size(); ++i) {
            if (i > 0) joined += ' ';
            joined += arguments[i];
        }
        size_t i = 0;
        while (i < joined.size() && static_cast<unsigned char>(joined[i]) == Blank) ++i;
        for (; i < joined.size(); ++i) {
            const char c = joined[i];
            if (c == '\r' || c == '\0') break;
            tail += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
    } catch (const std::bad_alloc&) {
        raise_error(ErrorNumber::OutOfStringSpace, where);
    }
    return make_text(tail, where);
}

int16_t find_text(std::string_view text, std::string_view pattern) {
    // This test must come before the one for an empty pattern: when both are empty the result is
    // 0, not 1.
    if (text.empty()) return 0;
    if (pattern.empty()) return 1;
    if (pattern.size() > text.size()) return 0;
    const auto at = text.find(pattern);
    // Turns the 0-based index into a position from 1, which leaves 0 free to mean not found. In a
    // Text the position is at most 32767 and fits.
    return at == std::string_view::npos ? 0 : static_cast<int16_t>(at + 1);
}

int16_t find_text(const Text& text, const Text& pattern) {
    return find_text(text.view(), pattern.view());
}

Text left_part(const Text& text, int16_t count, Here where) {
    // A negative count would become a huge size_t in the cast and return the whole text. A count
    // beyond the length is fine, since substr stops at the end.
    if (count < 0) raise_error(ErrorNumber::IllegalFunctionCall, where);
    return make_text(text.view().substr(0, static_cast<size_t>(count)), where);
}

Text substring(const Text& text, int16_t start, int16_t count, Here where) {
    if (start < 1) raise_error(ErrorNumber::IllegalFunctionCall, where);
    if (count < 0) raise_error(ErrorNumber::IllegalFunctionCall, where);
    // Without this, substr would throw std::out_of_range for a start well past the end. Both
    // arguments are checked first, so a bad count raises even then. From "hello", start 4 and
    // count 10 give "lo".
    if (start > text.length()) return Text();
    return make_text(text.view().substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)),
                     where);
}

Text trim_left(const Text& text, Here where) {
    const auto view = text.view();
    // Only the blank is trimmed; tabs and line ends stay.
    const auto first = view.find_first_not_of(' ');
    return make_text(first == std::string_view::npos ? std::string_view() : view.substr(first),
                     where);
}

Text trim_right(const Text& text, Here where) {
    const auto view = text.view();
    const auto last = view.find_last_not_of(' ');
    return make_text(last == std::string_view::npos ? std::string_view() : view.substr(0, last + 1),
                     where);
}

unsigned char upper_case_byte(unsigned char byte) noexcept { return UpperCaseMap[byte]; }

Text upper_case(const Text& text, Here where) {
    std::string bytes;
    try {
        bytes.assign(text.view());
    } catch (const std::bad_alloc&) {
        raise_error(ErrorNumber::OutOfStringSpace, where);
    }
    // The cast to unsigned char matters: where char is signed, a byte from 80h up would be a
    // negative index.
    for (auto& c : bytes) c = static_cast<char>(UpperCaseMap[static_cast<unsigned char>(c)]);
    return make_text(bytes, where);
}

// Bytes compare as unsigned, so accented letters sort after z. When one text begins with the
// other, the shorter is less: "ab" comes before "abc".
Order compare_text(std::string_view a, std::string_view b) noexcept {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? Order::Less : Order::Greater;
    }
    if (a.size() == b.size()) return Order::Equal;
    return a.size() < b.size() ? Order::Less : Order::Greater;
}

Order compare_text(const Text& a, const Text& b) noexcept {
    return compare_text(a.view(), b.view());
}

int16_t text_length(const Text& text) noexcept { return text.length(); }

}  // namespace dayring
