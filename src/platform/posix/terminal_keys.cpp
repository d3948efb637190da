#include "platform/posix/terminal_keys.h"

#include <array>
#include <cctype>

#include "pc/keyboard.h"

namespace dayring {

namespace {

struct Sequence {
    std::string_view bytes;  // what follows ESC
    uint8_t scan_code;
};

// xterm, VT220 and Linux console forms of the cursor, editing and function keys.
constexpr std::array<Sequence, 42> Sequences{{
    {"[A", scan::Up},      {"[B", scan::Down},      {"[C", scan::Right},   {"[D", scan::Left},
    {"[H", scan::Home},    {"[F", scan::End},       {"OA", scan::Up},      {"OB", scan::Down},
    {"OC", scan::Right},   {"OD", scan::Left},      {"OH", scan::Home},    {"OF", scan::End},
    {"[1~", scan::Home},   {"[2~", scan::Insert},   {"[3~", scan::Delete}, {"[4~", scan::End},
    {"[5~", scan::PageUp}, {"[6~", scan::PageDown}, {"[7~", scan::Home},   {"[8~", scan::End},
    {"OP", scan::F1},      {"OQ", scan::F2},        {"OR", scan::F3},      {"OS", scan::F4},
    {"[11~", scan::F1},    {"[12~", scan::F2},      {"[13~", scan::F3},    {"[14~", scan::F4},
    {"[15~", scan::F5},    {"[17~", scan::F6},      {"[18~", scan::F7},    {"[19~", scan::F8},
    {"[20~", scan::F9},    {"[21~", scan::F10},     {"[23~", scan::F11},   {"[24~", scan::F12},
    {"[[A", scan::F1},     {"[[B", scan::F2},       {"[[C", scan::F3},     {"[[D", scan::F4},
    {"[[E", scan::F5},     {"[E", scan::Centre},
}};

// Alt+letter and Alt+digit are sent by terminals as ESC and the key.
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
