#include "platform/terminal/terminal_keys.h"

#include <array>
#include <cctype>

namespace dayring {

namespace {

struct Sequence {
    std::string_view bytes;  // what follows ESC
    unsigned char scan_code;
};

// xterm, VT220 and Linux console forms of the cursor, editing and function keys.
constexpr std::array<Sequence, 42> Sequences{{
    {"[A", 72},   {"[B", 80},   {"[C", 77},   {"[D", 75},   {"[H", 71},   {"[F", 79},
    {"OA", 72},   {"OB", 80},   {"OC", 77},   {"OD", 75},   {"OH", 71},   {"OF", 79},
    {"[1~", 71},  {"[2~", 82},  {"[3~", 83},  {"[4~", 79},  {"[5~", 73},  {"[6~", 81},
    {"[7~", 71},  {"[8~", 79},  {"OP", 59},   {"OQ", 60},   {"OR", 61},   {"OS", 62},
    {"[11~", 59}, {"[12~", 60}, {"[13~", 61}, {"[14~", 62}, {"[15~", 63}, {"[17~", 64},
    {"[18~", 65}, {"[19~", 66}, {"[20~", 67}, {"[21~", 68}, {"[23~", 133}, {"[24~", 134},
    {"[[A", 59},  {"[[B", 60},  {"[[C", 61},  {"[[D", 62},  {"[[E", 63},  {"[E", 76},
}};

// Alt+letter and Alt+digit, sent by terminals as ESC and the key.
constexpr std::array<unsigned char, 26> AltLetterScanCodes{
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
constexpr std::array<unsigned char, 10> AltDigitScanCodes{129, 120, 121, 122, 123,
                                                          124, 125, 126, 127, 128};

constexpr char Escape = 0x1B;

// A CSI or SS3 sequence is whole at its final byte (0x40..0x7E); '[' right after "ESC [" starts
// the Linux console's function keys and is not final.
size_t sequence_length(std::string_view rest) {
    // rest starts after ESC and holds at least one byte
    if (rest[0] == 'O') return rest.size() >= 2 ? 2 : 0;
    if (rest[0] != '[') return 1;
    size_t i = 1;
    if (rest.size() > 1 && rest[1] == '[') return rest.size() >= 3 ? 3 : 0;
    for (; i < rest.size(); ++i) {
        const auto c = static_cast<unsigned char>(rest[i]);
        if (c >= 0x40 && c <= 0x7E) return i + 1;
    }
    return 0;
}

// Modifier parameters (ESC [ 1 ; 5 A) are dropped: the key is the same key.
std::string without_modifiers(std::string_view sequence) {
    const auto semicolon = sequence.find(';');
    if (semicolon == std::string_view::npos) return std::string(sequence);
    std::string plain(sequence.substr(0, semicolon));
    if (plain == "[1") plain = "[";
    plain += sequence.back();
    return plain;
}

}  // namespace

void TerminalKeyDecoder::feed(std::string_view bytes) {
    pending_.append(bytes);
    decode();
}

bool TerminalKeyDecoder::next(std::string& key) {
    if (ready_.empty()) return false;
    const size_t length = static_cast<unsigned char>(ready_[0]);
    key.assign(ready_, 1, length);
    ready_.erase(0, 1 + length);
    return true;
}

void TerminalKeyDecoder::flush_partial() {
    // The held bytes were typed one by one: ESC is the Esc key, the rest ordinary keys.
    for (char c : pending_) {
        ready_ += '\1';
        ready_ += c == 0x7F ? '\b' : c;
    }
    pending_.clear();
}

void TerminalKeyDecoder::clear() {
    pending_.clear();
    ready_.clear();
}

void TerminalKeyDecoder::decode() {
    size_t at = 0;
    while (at < pending_.size()) {
        const char c = pending_[at];
        if (c != Escape) {
            ready_ += '\1';
            // The terminal's Backspace sends DEL; the PC key gives 8.
            ready_ += c == 0x7F ? '\b' : c;
            ++at;
            continue;
        }
        const std::string_view rest = std::string_view(pending_).substr(at + 1);
        if (rest.empty()) break;  // a lone ESC: more may follow
        if (rest[0] == Escape) {  // ESC ESC: the first is the Esc key
            ready_ += "\1\x1B";
            ++at;
            continue;
        }
        const size_t length = sequence_length(rest);
        if (length == 0) break;  // partial sequence
        const std::string sequence = without_modifiers(rest.substr(0, length));
        unsigned char scan_code = 0;
        for (const auto& known : Sequences)
            if (known.bytes == sequence) scan_code = known.scan_code;
        const auto letter = static_cast<unsigned char>(rest[0]);
        if (length == 1 && std::isalpha(letter))
            scan_code = AltLetterScanCodes[std::tolower(letter) - 'a'];
        else if (length == 1 && std::isdigit(letter))
            scan_code = AltDigitScanCodes[letter - '0'];
        if (scan_code != 0) {
            ready_ += '\2';
            ready_ += '\0';
            ready_ += static_cast<char>(scan_code);
        } else if (length == 1) {  // ESC and a key with no Alt code: Esc, then the key
            ready_ += "\1\x1B";
            ready_ += '\1';
            ready_ += rest[0];
        }
        // Unknown sequences are dropped whole.
        at += 1 + length;
    }
    pending_.erase(0, at);
}

}  // namespace dayring
