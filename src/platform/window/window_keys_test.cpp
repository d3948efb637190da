/*
 * Checks how a stream of SDL key and text events turns into queued key texts and window commands.
 * Events are built by hand, so no window or SDL start-up is involved. Each sequence runs through a
 * new WindowKeyboard, which is then told that the queue is empty and read until it has no more
 * keys. One test compares the resulting key texts case by case, and the other checks that presses
 * meant for the window yield a command and no key.
 */
#include "platform/window/window_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace dayring {
namespace {

// Events as SDL delivers them under X11: a key press, then the text it typed, if any.
SDL_Event press(SDL_Keycode keycode, uint16_t modifiers = KMOD_NONE,
                SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN) {
    // Keypad handling goes by scancode, not keycode, so keypad digit cases must pass one; with the
    // unknown default the keycode is used unchanged.
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = keycode;
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = modifiers;
    return event;
}

SDL_Event release(SDL_Keycode keycode) {
    SDL_Event event = press(keycode);
    event.type = SDL_KEYUP;
    event.key.state = SDL_RELEASED;
    return event;
}

// The event starts zeroed and the copy stops one byte short of the buffer, so the text stays
// terminated; longer text would be cut.
SDL_Event typed(const char* utf8) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
    return event;
}

// The zero is built by count because a string made from the literal "\0" would be empty. scan(72)
// gives two characters, 0 and 72.
std::string scan(unsigned char code) { return std::string(1, '\0') + static_cast<char>(code); }

struct Fed {
    std::vector<std::string> keys;
    std::vector<WindowCommand> commands;
};

Fed feed_all(const std::vector<SDL_Event>& events) {
    WindowKeyboard keyboard;
    Fed fed;
    for (const auto& event : events) {
        const WindowCommand command = keyboard.feed(event);
        if (command != WindowCommand::None) fed.commands.push_back(command);
    }
    // A table key is held until the next event shows whether text follows it. Without this call a
    // lone Enter press would never reach the queue.
    keyboard.events_drained();
    std::string key;
    while (keyboard.next(key)) fed.keys.push_back(key);
    return fed;
}

TEST(WindowKeys, EventsBecomeKeyTexts) {
    struct Case {
        const char* what;
        std::vector<SDL_Event> events;
        std::vector<std::string> keys;
    };
    const uint16_t num_lock = KMOD_NUM;
    // Right Alt+Q first holds scan code 16; the text "@" differs from q, so it replaces the held
    // key, whereas the "x" after Alt+X is dropped. Ctrl outranks Shift, so Ctrl+Shift+Z gives 25 +
    // 1 = 26. Shift+Right has no row of its own and falls back to plain Right, 77. The bytes C3 A9
    // decode to U+00E9, which is 0x82 in code page 437.
    const Case cases[] = {
        {"letter", {press(SDLK_a), typed("a")}, {"a"}},
        {"shifted letter", {press(SDLK_a, KMOD_LSHIFT), typed("A")}, {"A"}},
        {"shifted digit", {press(SDLK_1, KMOD_RSHIFT), typed("!")}, {"!"}},
        {"blank", {press(SDLK_SPACE), typed(" ")}, {" "}},
        {"Enter", {press(SDLK_RETURN)}, {"\r"}},
        {"Esc", {press(SDLK_ESCAPE)}, {"\x1B"}},
        {"Backspace", {press(SDLK_BACKSPACE)}, {"\b"}},
        {"Tab", {press(SDLK_TAB)}, {"\t"}},
        {"Ctrl+A", {press(SDLK_a, KMOD_LCTRL)}, {"\x01"}},
        {"Ctrl+C", {press(SDLK_c, KMOD_RCTRL)}, {"\x03"}},
        {"Ctrl+Shift+Z", {press(SDLK_z, KMOD_LCTRL | KMOD_LSHIFT)}, {"\x1A"}},
        {"Alt+X and its text", {press(SDLK_x, KMOD_LALT), typed("x")}, {scan(45)}},
        {"Alt+Q", {press(SDLK_q, KMOD_LALT)}, {scan(16)}},
        {"Alt+1", {press(SDLK_1, KMOD_LALT), typed("1")}, {scan(120)}},
        {"Alt+0", {press(SDLK_0, KMOD_RALT)}, {scan(129)}},
        {"AltGr typing another character", {press(SDLK_q, KMOD_RALT), typed("@")}, {"@"}},
        {"Up", {press(SDLK_UP)}, {scan(72)}},
        {"Down", {press(SDLK_DOWN)}, {scan(80)}},
        {"Left", {press(SDLK_LEFT)}, {scan(75)}},
        {"Right", {press(SDLK_RIGHT)}, {scan(77)}},
        {"Shift+Right", {press(SDLK_RIGHT, KMOD_LSHIFT)}, {scan(77)}},
        {"Home", {press(SDLK_HOME)}, {scan(71)}},
        {"End", {press(SDLK_END)}, {scan(79)}},
        {"PgUp", {press(SDLK_PAGEUP)}, {scan(73)}},
        {"PgDn", {press(SDLK_PAGEDOWN)}, {scan(81)}},
        {"Ins", {press(SDLK_INSERT)}, {scan(82)}},
        {"Del", {press(SDLK_DELETE)}, {scan(83)}},
        {"F1", {press(SDLK_F1)}, {scan(59)}},
        {"F5", {press(SDLK_F5)}, {scan(63)}},
        {"F10", {press(SDLK_F10)}, {scan(68)}},
        {"F11", {press(SDLK_F11)}, {scan(133)}},
        {"F12", {press(SDLK_F12)}, {scan(134)}},
        {"Shift+F1", {press(SDLK_F1, KMOD_LSHIFT)}, {scan(84)}},
        {"Ctrl+Pause", {press(SDLK_PAUSE, KMOD_LCTRL)}, {std::string(2, '\0')}},
        {"keypad 8 without Num Lock", {press(SDLK_KP_8, KMOD_NONE, SDL_SCANCODE_KP_8)}, {scan(72)}},
        {"keypad 8 with Num Lock",
         {press(SDLK_KP_8, num_lock, SDL_SCANCODE_KP_8), typed("8")},
         {"8"}},
        {"keypad Enter", {press(SDLK_KP_ENTER, num_lock, SDL_SCANCODE_KP_ENTER)}, {"\r"}},
        {"modifiers alone",
         {press(SDLK_LSHIFT, KMOD_LSHIFT), press(SDLK_LCTRL, KMOD_LCTRL),
          press(SDLK_LALT, KMOD_LALT), press(SDLK_CAPSLOCK), release(SDLK_CAPSLOCK)},
         {}},
        {"accented letter as code page 437", {press(SDLK_UNKNOWN), typed("\xC3\xA9")}, {"\x82"}},
        {"character code page 437 lacks", {typed("\xE2\x82\xAC")}, {}},
        {"keys queue in order",
         {press(SDLK_F5), release(SDLK_F5), press(SDLK_b), typed("b"), release(SDLK_b),
          press(SDLK_RETURN), release(SDLK_RETURN)},
         {scan(63), "b", "\r"}},
    };
    for (const auto& c : cases) EXPECT_EQ(feed_all(c.events).keys, c.keys) << c.what;
}

TEST(WindowKeys, FullScreenAndScreenshotAreNotKeys) {
    // The command is returned before anything is held, so neither the release nor the final drain
    // can produce an Enter key.
    const Fed alt_enter = feed_all({press(SDLK_RETURN, KMOD_LALT), release(SDLK_RETURN)});
    EXPECT_TRUE(alt_enter.keys.empty());
    EXPECT_EQ(alt_enter.commands, std::vector{WindowCommand::ToggleFullScreen});

    const Fed print_screen = feed_all({press(SDLK_PRINTSCREEN), release(SDLK_PRINTSCREEN)});
    EXPECT_TRUE(print_screen.keys.empty());
    EXPECT_EQ(print_screen.commands, std::vector{WindowCommand::SaveScreenshot});
}

}  // namespace
}  // namespace dayring
