// Build-time tool: turns PC screen fonts (PSF 1 or 2, gzip-compressed, with a Unicode table)
// into a C++ source holding, for each requested height, the 256 glyphs of code page 437.
//
//   embed_fonts OUTPUT.cpp HEIGHT=FONT[,FALLBACK...] ...
//
// A code point missing from a font is looked up in its fallbacks; one missing from all of them
// is a build failure, so the program never shows a wrong glyph silently.
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pc/cp437.h"

namespace {

struct Font {
    std::string name;
    int height = 0;
    int width = 0;
    int bytes_per_glyph = 0;
    std::vector<uint8_t> glyphs;
    std::map<char32_t, int> index_of;  // code point -> glyph number
    // Code points listed first for their glyph: the glyph was drawn for them, while later
    // entries are often stand-ins (a single line for a double one, a Latin-9 letter).
    std::map<char32_t, int> primary_of;
};

bool read_gzip(const std::string& path, std::vector<uint8_t>& data) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    uint8_t buffer[65536];
    int count = 0;
    while ((count = gzread(file, buffer, sizeof buffer)) > 0)
        data.insert(data.end(), buffer, buffer + count);
    const bool ok = count == 0;
    gzclose(file);
    return ok;
}

uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (uint32_t{d[at + 3]} << 24);
}

// Reads one UTF-8 code point of a PSF 2 Unicode table.
char32_t next_utf8(const std::vector<uint8_t>& d, size_t& at) {
    const uint8_t lead = d[at++];
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    char32_t code = extra == 3   ? lead & 0x07
                    : extra == 2 ? lead & 0x0F
                    : extra == 1 ? lead & 0x1F
                                 : lead;
    while (extra-- > 0 && at < d.size()) code = (code << 6) | (d[at++] & 0x3F);
    return code;
}

bool load(const std::string& path, Font& font, std::string& error) {
    std::vector<uint8_t> d;
    if (!read_gzip(path, d)) {
        error = "cannot read " + path;
        return false;
    }
    font.name = path;
    size_t count = 0;
    size_t table = 0;
    bool has_table = false;
    bool psf2 = false;
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        count = (d[2] & 0x01) ? 512 : 256;
        has_table = (d[2] & 0x06) != 0;
        font.height = d[3];
        font.width = 8;
        font.bytes_per_glyph = d[3];
        table = 4 + count * font.bytes_per_glyph;
        font.glyphs.assign(d.begin() + 4, d.begin() + static_cast<long>(table));
    } else if (d.size() >= 32 && le32(d, 0) == 0x864AB572u) {
        psf2 = true;
        const uint32_t header = le32(d, 8);
        has_table = (le32(d, 12) & 1) != 0;
        count = le32(d, 16);
        font.bytes_per_glyph = static_cast<int>(le32(d, 20));
        font.height = static_cast<int>(le32(d, 24));
        font.width = static_cast<int>(le32(d, 28));
        table = header + count * font.bytes_per_glyph;
        font.glyphs.assign(d.begin() + header, d.begin() + static_cast<long>(table));
    } else {
        error = path + " is not a PSF font";
        return false;
    }
    if (font.width != 8) {
        error = path + " is not 8 pixels wide";
        return false;
    }
    if (!has_table) {
        error = path + " has no Unicode table";
        return false;
    }
    size_t at = table;
    for (size_t glyph = 0; glyph < count && at < d.size(); ++glyph) {
        bool in_sequence = false;
        bool first = true;
        auto add = [&](char32_t code) {
            font.index_of.emplace(code, static_cast<int>(glyph));
            if (first) font.primary_of.emplace(code, static_cast<int>(glyph));
            first = false;
        };
        for (;;) {
            if (psf2) {
                if (at >= d.size()) break;
                if (d[at] == 0xFF) {
                    ++at;
                    break;
                }
                if (d[at] == 0xFE) {
                    ++at;
                    in_sequence = true;
                    continue;
                }
                const char32_t code = next_utf8(d, at);
                if (!in_sequence) add(code);
            } else {
                if (at + 1 >= d.size()) break;
                const char32_t code = d[at] | (d[at + 1] << 8);
                at += 2;
                if (code == 0xFFFF) break;
                if (code == 0xFFFE) {
                    in_sequence = true;
                    continue;
                }
                if (!in_sequence) add(code);
            }
        }
    }
    return true;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator)) parts.push_back(part);
    return parts;
}

// Glyphs some fonts carry under a neighbouring code point of the same shape.
const std::map<char32_t, std::vector<char32_t>> Aliases = {
    {0x25BA, {0x25B6, 0x25B8, 0x25BB}},  // black right-pointing pointer
    {0x25C4, {0x25C0, 0x25C2, 0x25C5}},  // black left-pointing pointer
};

using Chain = std::vector<Font>;

int lit_pixels(const std::vector<uint8_t>& rows) {
    int count = 0;
    for (uint8_t row : rows) count += std::popcount(row);
    return count;
}

// The glyph's rows from the chain: first a font that drew the glyph for this code point (or an
// alias), then any font that lists it at all. A blank glyph stands only for a blank.
bool find_glyph(const Chain& chain, char32_t point, std::vector<uint8_t>& rows) {
    std::vector<char32_t> points{point};
    if (const auto alias = Aliases.find(point); alias != Aliases.end())
        points.insert(points.end(), alias->second.begin(), alias->second.end());
    for (const bool primary : {true, false})
        for (const Font& font : chain)
            for (char32_t candidate : points) {
                const auto& table = primary ? font.primary_of : font.index_of;
                const auto it = table.find(candidate);
                if (it == table.end()) continue;
                const auto first = font.glyphs.begin() + it->second * font.bytes_per_glyph;
                std::vector<uint8_t> found(first, first + font.height);
                if (lit_pixels(found) == 0 && point != 0x20) continue;
                rows = std::move(found);
                return true;
            }
    return false;
}

// A taller glyph brought to `height` rows: each row is the union of the source rows it covers.
std::vector<uint8_t> resample(const std::vector<uint8_t>& source, int height) {
    const int from = static_cast<int>(source.size());
    std::vector<uint8_t> rows(static_cast<size_t>(height), 0);
    for (int row = 0; row < height; ++row)
        for (int s = row * from / height; s < (row + 1) * from / height; ++s)
            rows[row] |= source[s];
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp HEIGHT=FONT[,FALLBACK...] ...\n", argv[0]);
        return 2;
    }
    std::vector<std::pair<int, Chain>> chains;
    for (int arg = 2; arg < argc; ++arg) {
        const std::string font_argument = argv[arg];
        const auto equals = font_argument.find('=');
        if (equals == std::string::npos) {
            std::fprintf(stderr, "embed_fonts: bad argument %s\n", font_argument.c_str());
            return 2;
        }
        const int height = std::stoi(font_argument.substr(0, equals));
        Chain chain;
        for (const std::string& path : split(font_argument.substr(equals + 1), ',')) {
            Font font;
            std::string error;
            if (!load(path, font, error)) {
                std::fprintf(stderr, "embed_fonts: %s\n", error.c_str());
                return 1;
            }
            if (font.height != height) {
                std::fprintf(stderr, "embed_fonts: %s has %d rows, not %d\n", path.c_str(),
                             font.height, height);
                return 1;
            }
            chain.push_back(std::move(font));
        }
        chains.emplace_back(height, std::move(chain));
    }

    std::ostringstream out;
    out << "// Generated at build time from the VGA console fonts; do not edit.\n"
           "#include \"platform/fonts/font.h\"\n\nnamespace dayring {\n\nnamespace {\n\n";
    bool missing = false;
    for (const auto& [height, chain] : chains) {
        out << "const uint8_t Glyphs" << height << "[256 * " << height << "] = {\n";
        for (int code = 0; code < 256; ++code) {
            char32_t point = dayring::cp437_to_unicode(static_cast<uint8_t>(code));
            // The blank cell of byte 0 and the no-break blank of byte 255 look like a blank.
            if (point == 0 || point == 0xA0) point = 0x20;
            std::vector<uint8_t> rows;
            bool found = find_glyph(chain, point, rows);
            // A glyph only a taller font has is drawn from that font's shape.
            for (const auto& [taller, other] : chains) {
                if (found) break;
                if (taller > height && find_glyph(other, point, rows)) {
                    rows = resample(rows, height);
                    found = true;
                }
            }
            if (!found) {
                std::fprintf(stderr,
                             "embed_fonts: no glyph for U+%04X (code page 437 byte %d) in the "
                             "%d-row fonts\n",
                             static_cast<unsigned>(point), code, height);
                missing = true;
                continue;
            }
            out << "   ";
            for (uint8_t row : rows)
                out << " 0x" << std::hex << static_cast<int>(row) << std::dec << ",";
            out << "  // " << code << "\n";
        }
        out << "};\n\n";
    }
    if (missing) return 1;
    out << "}  // namespace\n\nextern const ConsoleFont EmbeddedFonts[] = {";
    for (const auto& chain : chains)
        out << "{" << chain.first << ", Glyphs" << chain.first << "}, ";
    out << "};\nextern const int EmbeddedFontCount = " << chains.size()
        << ";\n\n}  // namespace dayring\n";
    std::ofstream file(argv[1], std::ios::binary);
    file << out.str();
    file.close();
    if (!file) {
        std::fprintf(stderr, "embed_fonts: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
