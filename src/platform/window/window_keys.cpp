#include "platform/window/window_keys.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "pc/cp437.h"
#include "pc/keyboard.h"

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
    {SDLK_UP, M::None, 0, scan::Up},
    {SDLK_DOWN, M::None, 0, scan::Down},
    {SDLK_LEFT, M::None, 0, scan::Left},
    {SDLK_RIGHT, M::None, 0, scan::Right},
    {SDLK_HOME, M::None, 0, scan::Home},
    {SDLK_END, M::None, 0, scan::End},
    {SDLK_PAGEUP, M::None, 0, scan::PageUp},
    {SDLK_PAGEDOWN, M::None, 0, scan::PageDown},
    {SDLK_INSERT, M::None, 0, scan::Insert},
    {SDLK_DELETE, M::None, 0, scan::Delete},
    {SDLK_F1, M::None, 0, scan::F1},
    {SDLK_F2, M::None, 0, scan::F2},
    {SDLK_F3, M::None, 0, scan::F3},
    {SDLK_F4, M::None, 0, scan::F4},
    {SDLK_F5, M::None, 0, scan::F5},
    {SDLK_F6, M::None, 0, scan::F6},
    {SDLK_F7, M::None, 0, scan::F7},
    {SDLK_F8, M::None, 0, scan::F8},
    {SDLK_F9, M::None, 0, scan::F9},
    {SDLK_F10, M::None, 0, scan::F10},
    {SDLK_F11, M::None, 0, scan::F11},
    {SDLK_F12, M::None, 0, scan::F12},
    // Shift
    {SDLK_TAB, M::Shift, 0, scan::ShiftTab},
    {SDLK_F1, M::Shift, 0, scan::ShiftF1},
    {SDLK_F2, M::Shift, 0, scan::ShiftF2},
    {SDLK_F3, M::Shift, 0, scan::ShiftF3},
    {SDLK_F4, M::Shift, 0, scan::ShiftF4},
    {SDLK_F5, M::Shift, 0, scan::ShiftF5},
    {SDLK_F6, M::Shift, 0, scan::ShiftF6},
    {SDLK_F7, M::Shift, 0, scan::ShiftF7},
    {SDLK_F8, M::Shift, 0, scan::ShiftF8},
    {SDLK_F9, M::Shift, 0, scan::ShiftF9},
    {SDLK_F10, M::Shift, 0, scan::ShiftF10},
    {SDLK_F11, M::Shift, 0, scan::ShiftF11},
    {SDLK_F12, M::Shift, 0, scan::ShiftF12},
    // Ctrl (Ctrl+letter is computed: 1 to 26)
    {SDLK_PAUSE, M::Ctrl, 0, 0},  // Ctrl+Break
    {SDLK_RETURN, M::Ctrl, 10, 0},
    {SDLK_KP_ENTER, M::Ctrl, 10, 0},
    {SDLK_BACKSPACE, M::Ctrl, 127, 0},
    {SDLK_TAB, M::Ctrl, 0, scan::CtrlTab},
    {SDLK_UP, M::Ctrl, 0, scan::CtrlUp},
    {SDLK_DOWN, M::Ctrl, 0, scan::CtrlDown},
    {SDLK_LEFT, M::Ctrl, 0, scan::CtrlLeft},
    {SDLK_RIGHT, M::Ctrl, 0, scan::CtrlRight},
    {SDLK_HOME, M::Ctrl, 0, scan::CtrlHome},
    {SDLK_END, M::Ctrl, 0, scan::CtrlEnd},
    {SDLK_PAGEUP, M::Ctrl, 0, scan::CtrlPageUp},
    {SDLK_PAGEDOWN, M::Ctrl, 0, scan::CtrlPageDown},
    {SDLK_INSERT, M::Ctrl, 0, scan::CtrlInsert},
    {SDLK_DELETE, M::Ctrl, 0, scan::CtrlDelete},
    {SDLK_F1, M::Ctrl, 0, scan::CtrlF1},
    {SDLK_F2, M::Ctrl, 0, scan::CtrlF2},
    {SDLK_F3, M::Ctrl, 0, scan::CtrlF3},
    {SDLK_F4, M::Ctrl, 0, scan::CtrlF4},
    {SDLK_F5, M::Ctrl, 0, scan::CtrlF5},
    {SDLK_F6, M::Ctrl, 0, scan::CtrlF6},
    {SDLK_F7, M::Ctrl, 0, scan::CtrlF7},
    {SDLK_F8, M::Ctrl, 0, scan::CtrlF8},
    {SDLK_F9, M::Ctrl, 0, scan::CtrlF9},
    {SDLK_F10, M::Ctrl, 0, scan::CtrlF10},
    {SDLK_F11, M::Ctrl, 0, scan::CtrlF11},
    {SDLK_F12, M::Ctrl, 0, scan::CtrlF12},
    // Alt (Alt+letter and Alt+digit are computed from their scan codes)
    {SDLK_ESCAPE, M::Alt, 0, scan::AltEscape},
    {SDLK_BACKSPACE, M::Alt, 0, scan::AltBackspace},
    {SDLK_TAB, M::Alt, 0, scan::AltTab},
    {SDLK_MINUS, M::Alt, 0, scan::AltMinus},
    {SDLK_EQUALS, M::Alt, 0, scan::AltEquals},
    {SDLK_KP_ENTER, M::Alt, 0, scan::AltKeypadEnter},
    {SDLK_UP, M::Alt, 0, scan::AltUp},
    {SDLK_DOWN, M::Alt, 0, scan::AltDown},
    {SDLK_LEFT, M::Alt, 0, scan::AltLeft},
    {SDLK_RIGHT, M::Alt, 0, scan::AltRight},
    {SDLK_HOME, M::Alt, 0, scan::AltHome},
    {SDLK_END, M::Alt, 0, scan::AltEnd},
    {SDLK_PAGEUP, M::Alt, 0, scan::AltPageUp},
    {SDLK_PAGEDOWN, M::Alt, 0, scan::AltPageDown},
    {SDLK_INSERT, M::Alt, 0, scan::AltInsert},
    {SDLK_DELETE, M::Alt, 0, scan::AltDelete},
    {SDLK_F1, M::Alt, 0, scan::AltF1},
    {SDLK_F2, M::Alt, 0, scan::AltF2},
    {SDLK_F3, M::Alt, 0, scan::AltF3},
    {SDLK_F4, M::Alt, 0, scan::AltF4},
    {SDLK_F5, M::Alt, 0, scan::AltF5},
    {SDLK_F6, M::Alt, 0, scan::AltF6},
    {SDLK_F7, M::Alt, 0, scan::AltF7},
    {SDLK_F8, M::Alt, 0, scan::AltF8},
    {SDLK_F9, M::Alt, 0, scan::AltF9},
    {SDLK_F10, M::Alt, 0, scan::AltF10},
    {SDLK_F11, M::Alt, 0, scan::AltF11},
    {SDLK_F12, M::Alt, 0, scan::AltF12},
}};

// Every row written (a row left out of the count above would be an empty one).
static_assert(std::ranges::none_of(KeyTable, [](const KeyRow& row) { return row.keycode == 0; }));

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
        // Only the upper half: the lower half's pictures are control codes when typed.
        const int byte = unicode_to_cp437(c);
        if (byte >= 0x80) keys.emplace_back(1, static_cast<char>(byte));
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
