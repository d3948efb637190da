/*
 * Feeds byte strings to the key decoder and compares the key texts that come out. Input that
 * arrives whole goes through a helper with a fresh decoder, so no held bytes pass from case to
 * case. The tests of waiting and split input drive a decoder step by step, because what it holds
 * between calls is what they check.
 */
#include "platform/posix/terminal_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace dayring {
namespace {

std::vector<std::string> keys_of(std::string_view bytes, bool flush = false) {
    TerminalKeyDecoder decoder;
    decoder.feed(bytes);
    if (flush) decoder.flush_partial();
    std::vector<std::string> keys;
    std::string key;
    while (decoder.next(key)) keys.push_back(key);
    return keys;
}

// The count matters: a plain "\0" literal would convert to an empty string and lose the leading
// zero.
std::string scan(unsigned char code) { return std::string(1, '\0') + static_cast<char>(code); }

TEST(TerminalKeys, SequencesBecomeScanCodes) {
    struct Case {
        std::string_view bytes;
        std::string key;
    };
    // ESC stands in a literal of its own before a, 1 and 0, since a hex escape would swallow a
    // following hex digit. In "[1;5A" the modifier is cut, "[1" becomes "[", and "[A" is looked up
    // as 72.
    const Case cases[] = {
        {"\x1B[A", scan(72)},
        {"\x1B[B", scan(80)},
        {"\x1B[C", scan(77)},
        {"\x1B[D", scan(75)},
        {"\x1BOA", scan(72)},
        {"\x1B[H", scan(71)},
        {"\x1B[F", scan(79)},
        {"\x1B[1~", scan(71)},
        {"\x1B[4~", scan(79)},
        {"\x1B[5~", scan(73)},
        {"\x1B[6~", scan(81)},
        {"\x1B[2~", scan(82)},
        {"\x1B[3~", scan(83)},
        {"\x1BOP", scan(59)},
        {"\x1BOS", scan(62)},
        {"\x1B[15~", scan(63)},
        {"\x1B[21~", scan(68)},
        {"\x1B[23~", scan(133)},
        {"\x1B[24~", scan(134)},
        {"\x1B[[A", scan(59)},
        {"\x1B[1;5A", scan(72)},
        {"\x1B"
         "a",
         scan(30)},
        {"\x1BQ", scan(16)},
        {"\x1B"
         "1",
         scan(120)},
        {"\x1B"
         "0",
         scan(129)},
    };
    for (const auto& c : cases) {
        const auto keys = keys_of(c.bytes);
        ASSERT_EQ(keys.size(), 1u) << c.bytes.substr(1);
        EXPECT_EQ(keys[0], c.key) << c.bytes.substr(1);
    }
}

TEST(TerminalKeys, PlainBytesAreKeysOfTheirOwn) {
    EXPECT_EQ(keys_of("a\x03\r"), (std::vector<std::string>{"a", "\x03", "\r"}));
    EXPECT_EQ(keys_of("\x7F"), (std::vector<std::string>{"\b"}));
    EXPECT_EQ(keys_of(std::string_view("\0", 1)), (std::vector<std::string>{std::string(1, '\0')}));
}

TEST(TerminalKeys, LoneEscapeWaitsThenCountsAsEsc) {
    TerminalKeyDecoder decoder;
    decoder.feed("\x1B");
    std::string key;
    EXPECT_FALSE(decoder.next(key));
    EXPECT_TRUE(decoder.holds_partial());
    decoder.flush_partial();
    ASSERT_TRUE(decoder.next(key));
    EXPECT_EQ(key, "\x1B");
}

TEST(TerminalKeys, SequenceSplitAcrossReadsIsOneKey) {
    TerminalKeyDecoder decoder;
    decoder.feed("\x1B[");
    std::string key;
    EXPECT_FALSE(decoder.next(key));
    // "24~" completes the held "[" to "[24~", code 134; x follows as a plain key.
    decoder.feed("24~x");
    ASSERT_TRUE(decoder.next(key));
    EXPECT_EQ(key, scan(134));
    ASSERT_TRUE(decoder.next(key));
    EXPECT_EQ(key, "x");
}

TEST(TerminalKeys, UnknownSequencesAreDropped) {
    // The final byte ~ ends the unknown sequence, so z survives.
    EXPECT_EQ(keys_of("\x1B[99~z"), (std::vector<std::string>{"z"}));
    EXPECT_EQ(keys_of("\x1B\x1B[A"), (std::vector<std::string>{"\x1B", scan(72)}));
}

}  // namespace
}  // namespace dayring
