// Code page 437, the character set of the console: each byte's glyph as a Unicode code point
// and back, and UTF-8 for writing those glyphs to a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace dayring {

// The code point of the glyph code page 437 shows for the byte. 0 gives U+0000 (a blank cell);
// 1 to 31 and 127 are the console's pictures (smileys, card suits, arrows, the house).
char32_t cp437_to_unicode(uint8_t byte);

// The byte whose glyph is the code point, or -1 when code page 437 has no such glyph. Each glyph
// stands at one byte only.
int unicode_to_cp437(char32_t code);

// Appends the UTF-8 form of a code point (up to U+10FFFF) to out.
void append_utf8_code_point(std::string& out, char32_t code);

}  // namespace dayring
