// The window's keyboard: SDL key and text events turned into the program's key texts, a
// character code, or the character 0 followed by the PC scan code for cursor, editing, function
// and Alt keys (two 0 characters for Ctrl+Break).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace dayring {

// What a key press asks of the window itself; such a press is not a key.
enum class WindowCommand { None, ToggleFullScreen, SaveScreenshot };

// A key press through the key table: a key text, a window command, or neither (a printable key
// left to text input, a modifier alone, a key the PC keyboard does not have).
struct KeyPress {
    std::string key;
    WindowCommand command = WindowCommand::None;
};
KeyPress translate_key(SDL_Keycode keycode, SDL_Scancode scancode, uint16_t modifiers);

// Typed text (UTF-8) as key texts, one code page 437 character each; characters code page 437
// lacks are dropped.
void append_typed_text(std::string_view utf8, std::deque<std::string>& keys);

// Follows the event stream. SDL reports a printable key twice, as a key press and as the text it
// typed: plain and shifted printable keys come from the text (so the keyboard layout holds),
// everything else from the key table, and the text that follows a table key is dropped.
class WindowKeyboard {
  public:
    WindowCommand feed(const SDL_Event& event);
    // The event queue is empty: a key held back to see whether text follows it is let go.
    void events_drained();

    bool next(std::string& key);
    bool empty() const { return keys_.empty(); }

  private:
    void release_held();

    std::deque<std::string> keys_;
    // A table key whose text, if any, is still to come.
    std::string held_;
    bool holding_ = false;
    bool held_alt_ = false;  // typed with Alt: different text means AltGr typed it
    SDL_Keycode held_keycode_ = 0;
};

}  // namespace dayring
