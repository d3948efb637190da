#include "platform/window/window_keys.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace dayring {

namespace {

// Which modifier a key press counts with, as a PC keyboard ranks them: Alt before Ctrl before
// Shift.
enum class Modifier : uint8_t { None, Shift, Ctrl, Alt };

Modifier modifier_of(uint16_t modifiers) {
    if (modifiers & KMOD_ALT) return Modifier::Alt;
    if (modifiers & KMOD_CTRL) return Modifier::Ctrl;
    if (modifiers & KMOD_SHIFT) return Modifier::Shift;
    return Modifier::None;
}

// One key with one modifier: a character code, or (code 0) the character 0 and a scan code.
struct KeyRow {
    SDL_Keycode keycode;
    Modifier modifier;
    uint8_t code;
    uint8_t scan_code;
};

using M = Modifier;

// The keys that are not plain printable characters. A key with a modifier that has no row of
// its own gives its unmodified row.
constexpr std::array<KeyRow, 95> KeyTable{{
    // Unmodified
    {SDLK_RETURN, M::None, 13, 0},
    {SDLK_KP_ENTER, M::None, 13, 0},
    {SDLK_ESCAPE, M::None, 27, 0},
    {SDLK_BACKSPACE, M::None, 8, 0},
    {SDLK_TAB, M::None, 9, 0},
    {SDLK_UP, M::None, 0, 72},
    {SDLK_DOWN, M::None, 0, 80},
    {SDLK_LEFT, M::None, 0, 75},
    {SDLK_RIGHT, M::None, 0, 77},
    {SDLK_HOME, M::None, 0, 71},
    {SDLK_END, M::None, 0, 79},
    {SDLK_PAGEUP, M::None, 0, 73},
    {SDLK_PAGEDOWN, M::None, 0, 81},
    {SDLK_INSERT, M::None, 0, 82},
    {SDLK_DELETE, M::None, 0, 83},
    {SDLK_F1, M::None, 0, 59},
    {SDLK_F2, M::None, 0, 60},
    {SDLK_F3, M::None, 0, 61},
    {SDLK_F4, M::None, 0, 62},
    {SDLK_F5, M::None, 0, 63},
    {SDLK_F6, M::None, 0, 64},
    {SDLK_F7, M::None, 0, 65},
    {SDLK_F8, M::None, 0, 66},
    {SDLK_F9, M::None, 0, 67},
    {SDLK_F10, M::None, 0, 68},
    {SDLK_F11, M::None, 0, 133},
    {SDLK_F12, M::None, 0, 134},
    // Shift
    {SDLK_TAB, M::Shift, 0, 15},
    {SDLK_F1, M::Shift, 0, 84},
    {SDLK_F2, M::Shift, 0, 85},
    {SDLK_F3, M::Shift, 0, 86},
    {SDLK_F4, M::Shift, 0, 87},
    {SDLK_F5, M::Shift, 0, 88},
    {SDLK_F6, M::Shift, 0, 89},
    {SDLK_F7, M::Shift, 0, 90},
    {SDLK_F8, M::Shift, 0, 91},
    {SDLK_F9, M::Shift, 0, 92},
    {SDLK_F10, M::Shift, 0, 93},
    {SDLK_F11, M::Shift, 0, 135},
    {SDLK_F12, M::Shift, 0, 136},
    // Ctrl (Ctrl+letter is computed: 1 to 26)
    {SDLK_PAUSE, M::Ctrl, 0, 0},  // Ctrl+Break
    {SDLK_RETURN, M::Ctrl, 10, 0},
    {SDLK_KP_ENTER, M::Ctrl, 10, 0},
    {SDLK_BACKSPACE, M::Ctrl, 127, 0},
    {SDLK_TAB, M::Ctrl, 0, 148},
    {SDLK_UP, M::Ctrl, 0, 141},
    {SDLK_DOWN, M::Ctrl, 0, 145},
    {SDLK_LEFT, M::Ctrl, 0, 115},
    {SDLK_RIGHT, M::Ctrl, 0, 116},
    {SDLK_HOME, M::Ctrl, 0, 119},
    {SDLK_END, M::Ctrl, 0, 117},
    {SDLK_PAGEUP, M::Ctrl, 0, 132},
    {SDLK_PAGEDOWN, M::Ctrl, 0, 118},
    {SDLK_INSERT, M::Ctrl, 0, 146},
    {SDLK_DELETE, M::Ctrl, 0, 147},
    {SDLK_F1, M::Ctrl, 0, 94},
    {SDLK_F2, M::Ctrl, 0, 95},
    {SDLK_F3, M::Ctrl, 0, 96},
    {SDLK_F4, M::Ctrl, 0, 97},
    {SDLK_F5, M::Ctrl, 0, 98},
    {SDLK_F6, M::Ctrl, 0, 99},
    {SDLK_F7, M::Ctrl, 0, 100},
    {SDLK_F8, M::Ctrl, 0, 101},
    {SDLK_F9, M::Ctrl, 0, 102},
    {SDLK_F10, M::Ctrl, 0, 103},
    {SDLK_F11, M::Ctrl, 0, 137},
    {SDLK_F12, M::Ctrl, 0, 138},
    // Alt (Alt+letter and Alt+digit are computed from their scan codes)
    {SDLK_ESCAPE, M::Alt, 0, 1},
    {SDLK_BACKSPACE, M::Alt, 0, 14},
    {SDLK_TAB, M::Alt, 0, 165},
    {SDLK_MINUS, M::Alt, 0, 130},
    {SDLK_EQUALS, M::Alt, 0, 131},
    {SDLK_KP_ENTER, M::Alt, 0, 166},
    {SDLK_UP, M::Alt, 0, 152},
    {SDLK_DOWN, M::Alt, 0, 160},
    {SDLK_LEFT, M::Alt, 0, 155},
    {SDLK_RIGHT, M::Alt, 0, 157},
    {SDLK_HOME, M::Alt, 0, 151},
    {SDLK_END, M::Alt, 0, 159},
    {SDLK_PAGEUP, M::Alt, 0, 153},
    {SDLK_PAGEDOWN, M::Alt, 0, 161},
    {SDLK_INSERT, M::Alt, 0, 162},
    {SDLK_DELETE, M::Alt, 0, 163},
    {SDLK_F1, M::Alt, 0, 104},
    {SDLK_F2, M::Alt, 0, 105},
    {SDLK_F3, M::Alt, 0, 106},
    {SDLK_F4, M::Alt, 0, 107},
    {SDLK_F5, M::Alt, 0, 108},
    {SDLK_F6, M::Alt, 0, 109},
    {SDLK_F7, M::Alt, 0, 110},
    {SDLK_F8, M::Alt, 0, 111},
    {SDLK_F9, M::Alt, 0, 112},
    {SDLK_F10, M::Alt, 0, 113},
    {SDLK_F11, M::Alt, 0, 139},
    {SDLK_F12, M::Alt, 0, 140},
}};

// Every row written (a row left out of the count above would be an empty one).
static_assert(std::ranges::none_of(KeyTable, [](const KeyRow& row) { return row.keycode == 0; }));

// Scan codes of the letter keys a to z and the digit keys 0 to 9 with Alt.
constexpr std::array<uint8_t, 26> AltLetterScanCodes{30, 48, 46, 32, 18, 33, 34, 35, 23,
                                                     36, 37, 38, 50, 49, 24, 25, 16, 19,
                                                     31, 20, 22, 47, 17, 45, 21, 44};
constexpr std::array<uint8_t, 10> AltDigitScanCodes{129, 120, 121, 122, 123,
                                                    124, 125, 126, 127, 128};

// The keypad's digit keys as cursor and editing keys, when Num Lock (or Shift, against it) makes
// them so; keypad 5 is then no key.
struct KeypadRow {
    SDL_Scancode scancode;
    SDL_Keycode as_key;
};
constexpr std::array<KeypadRow, 11> KeypadTable{{
    {SDL_SCANCODE_KP_7, SDLK_HOME},
    {SDL_SCANCODE_KP_8, SDLK_UP},
    {SDL_SCANCODE_KP_9, SDLK_PAGEUP},
    {SDL_SCANCODE_KP_4, SDLK_LEFT},
    {SDL_SCANCODE_KP_5, SDLK_UNKNOWN},
    {SDL_SCANCODE_KP_6, SDLK_RIGHT},
    {SDL_SCANCODE_KP_1, SDLK_END},
    {SDL_SCANCODE_KP_2, SDLK_DOWN},
    {SDL_SCANCODE_KP_3, SDLK_PAGEDOWN},
    {SDL_SCANCODE_KP_0, SDLK_INSERT},
    {SDL_SCANCODE_KP_PERIOD, SDLK_DELETE},
}};

// Unicode of code page 437's characters 128 to 255, for typed text.
constexpr std::array<char16_t, 128> Cp437High{
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

std::string key_text(uint8_t code, uint8_t scan_code) {
    if (code != 0) return std::string(1, static_cast<char>(code));
    return std::string{'\0', static_cast<char>(scan_code)};
}

const KeyRow* find_row(SDL_Keycode keycode, Modifier modifier) {
    for (const auto& row : KeyTable)
        if (row.keycode == keycode && row.modifier == modifier) return &row;
    return nullptr;
}

// The keypad key as the key it stands for now, SDLK_UNKNOWN when it types a digit (left to text
// input) or is no key; other keys unchanged.
SDL_Keycode keypad_as_key(SDL_Keycode keycode, SDL_Scancode scancode, uint16_t modifiers) {
    for (const auto& row : KeypadTable) {
        if (row.scancode != scancode) continue;
        const bool num_lock = modifiers & KMOD_NUM;
        const bool shift = modifiers & KMOD_SHIFT;
        return num_lock == shift ? row.as_key : SDLK_UNKNOWN;
    }
    return keycode;
}

// Decodes one UTF-8 character at `at`, advancing it; U+FFFD for a malformed one.
char32_t next_character(std::string_view utf8, size_t& at) {
    const auto lead = static_cast<unsigned char>(utf8[at++]);
    if (lead < 0x80) return lead;
    int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (more < 0) return 0xFFFD;
    char32_t c = lead & (0x3F >> more);
    for (; more > 0; --more) {
        if (at >= utf8.size()) return 0xFFFD;
        const auto next = static_cast<unsigned char>(utf8[at]);
        if ((next & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (next & 0x3F);
        ++at;
    }
    return c;
}

}  // namespace

KeyPress translate_key(SDL_Keycode keycode, SDL_Scancode scancode, uint16_t modifiers) {
    const Modifier modifier = modifier_of(modifiers);
    keycode = keypad_as_key(keycode, scancode, modifiers);
    if (keycode == SDLK_UNKNOWN) return {};

    if (modifier == M::Alt && (keycode == SDLK_RETURN || keycode == SDLK_KP_ENTER))
        return {"", WindowCommand::ToggleFullScreen};
    if (keycode == SDLK_PRINTSCREEN) return {"", WindowCommand::SaveScreenshot};

    if (keycode >= SDLK_a && keycode <= SDLK_z) {
        const int letter = keycode - SDLK_a;
        if (modifier == M::Alt) return {key_text(0, AltLetterScanCodes[letter])};
        if (modifier == M::Ctrl) return {key_text(static_cast<uint8_t>(letter + 1), 0)};
        return {};
    }
    if (keycode >= SDLK_0 && keycode <= SDLK_9 && modifier == M::Alt)
        return {key_text(0, AltDigitScanCodes[keycode - SDLK_0])};

    const KeyRow* row = find_row(keycode, modifier);
    if (row == nullptr && modifier != M::None) row = find_row(keycode, M::None);
    if (row == nullptr) return {};
    return {key_text(row->code, row->scan_code)};
}

void append_typed_text(std::string_view utf8, std::deque<std::string>& keys) {
    size_t at = 0;
    while (at < utf8.size()) {
        const char32_t c = next_character(utf8, at);
        if (c < 0x80) {
            keys.emplace_back(1, static_cast<char>(c));
            continue;
        }
        for (size_t i = 0; i < Cp437High.size(); ++i) {
            if (Cp437High[i] == c) {
                keys.emplace_back(1, static_cast<char>(0x80 + i));
                break;
            }
        }
    }
}

WindowCommand WindowKeyboard::feed(const SDL_Event& event) {
    if (event.type == SDL_TEXTINPUT) {
        const std::string_view text = event.text.text;
        if (!holding_) {
            append_typed_text(text, keys_);
            return WindowCommand::None;
        }
        // The text of the table key just pressed is dropped; only a different character typed
        // with Alt (AltGr, or Ctrl+Alt on some layouts) is the character itself.
        const bool own_character =
            text.size() == 1 && held_keycode_ < 0x80 &&
            std::tolower(static_cast<unsigned char>(text[0])) == std::tolower(held_keycode_);
        if (held_alt_ && !own_character) {
            holding_ = false;
            append_typed_text(text, keys_);
        } else {
            release_held();
        }
        return WindowCommand::None;
    }

    release_held();
    if (event.type != SDL_KEYDOWN) return WindowCommand::None;
    const SDL_Keysym& keysym = event.key.keysym;
    KeyPress press = translate_key(keysym.sym, keysym.scancode, keysym.mod);
    if (press.command != WindowCommand::None) return press.command;
    if (press.key.empty()) return WindowCommand::None;
    held_ = std::move(press.key);
    holding_ = true;
    held_alt_ = keysym.mod & KMOD_ALT;
    held_keycode_ = keysym.sym;
    return WindowCommand::None;
}

void WindowKeyboard::events_drained() { release_held(); }

void WindowKeyboard::release_held() {
    if (!holding_) return;
    keys_.push_back(std::move(held_));
    holding_ = false;
}

bool WindowKeyboard::next(std::string& key) {
    if (keys_.empty()) return false;
    key = std::move(keys_.front());
    keys_.pop_front();
    return true;
}

}  // namespace dayring
