/*
 * Checks the code page tables in both directions against chosen glyphs and over the whole byte
 * range, then the UTF-8 encoder with one code point for each encoded length.
 */
#include "pc/cp437.h"

#include <gtest/gtest.h>

namespace dayring {
namespace {

TEST(Cp437, BytesMapToTheirGlyphsCodePoints) {
    const std::vector<std::pair<uint8_t, char32_t>> cases = {
        {0x00, 0x0000}, {0x01, 0x263A}, {0x1F, 0x25BC}, {0x41, 0x0041}, {0x7F, 0x2302},
        {0x80, 0x00C7}, {0x9E, 0x20A7}, {0xB0, 0x2591}, {0xC9, 0x2554}, {0xE1, 0x00DF},
        {0xE6, 0x00B5}, {0xF9, 0x2219}, {0xFA, 0x00B7}, {0xFE, 0x25A0}, {0xFF, 0x00A0}};
    for (const auto& [byte, code] : cases) EXPECT_EQ(cp437_to_unicode(byte), code) << int(byte);
}

// Passing for all 256 bytes also proves that no two bytes share a code point, since the way back
// can give only one of them.
TEST(Cp437, EveryGlyphLeadsBackToItsByte) {
    for (int byte = 0; byte < 256; ++byte)
        EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<uint8_t>(byte))), byte) << byte;
}

// 0x1F600 does not fit in 16 bits, so a lookup that cut it short would show here.
TEST(Cp437, CodePointsWithoutAGlyphHaveNoByte) {
    for (char32_t code : {char32_t{0x00E3}, char32_t{0x20AC}, char32_t{0x1F600}})
        EXPECT_EQ(unicode_to_cp437(code), -1) << static_cast<uint32_t>(code);
}

TEST(Cp437, Utf8HasOneToFourBytes) {
    const std::vector<std::pair<char32_t, std::string>> cases = {
        {U'A', "A"}, {0xE9, "\xC3\xA9"}, {0x2554, "\xE2\x95\x94"}, {0x1F600, "\xF0\x9F\x98\x80"}};
    for (const auto& [code, bytes] : cases) {
        std::string out;
        append_utf8_code_point(out, code);
        EXPECT_EQ(out, bytes);
    }
}

}  // namespace
}  // namespace dayring
