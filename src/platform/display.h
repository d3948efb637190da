// The display a picture is shown on: none (memory only), a window, or the terminal. The screen
// module owns the framebuffer of attributes and the palette; a display only shows them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "pc/colours.h"

namespace dayring {

// What a display shows: one attribute byte per pixel, row by row, through the palette.
struct Picture {
    int width = 0;
    int height = 0;
    std::span<const uint8_t> pixels;
    const Palette* palette = nullptr;
    // How many attributes the mode has (2, 4, 16 or 256): the palette entries that count.
    int attributes = 256;
};

class Display {
  public:
    virtual ~Display() = default;

    // A graphics mode was selected: the first call opens the display, later ones change the
    // picture's size. May fail by throwing DisplayUnavailable (before anything is drawn).
    virtual void open_mode(const Picture& picture) = 0;
    // Called from time to time while drawing (not per pixel): the display presents when its
    // own pace says so (at most 60 times a second for a window) and handles its events.
    virtual void drawing_progress(const Picture& picture) = 0;
    // A key wait begins: show the picture as it is, now.
    virtual void present_now(const Picture& picture) = 0;
    // The start mode returns: the display closes.
    virtual void close() = 0;

    // True when the display draws into the terminal on standard output, so console text must not
    // be written there raw while a graphics mode shows (the terminal display).
    virtual bool uses_terminal() const { return false; }

    // Keys typed into the display itself (a window); the terminal and none give none.
    virtual bool offers_keys() const { return false; }
    // Takes the next key typed into the display as its one- or two-character key text.
    virtual bool poll_key(std::string& key) {
        (void)key;
        return false;
    }
    // Blocks until a key may be waiting on the display or on input_fd (-1: none), an event
    // needs the display, or timeout_ms has passed. The default watches input_fd alone.
    virtual void wait_for_input(int input_fd, int timeout_ms);
};

// Opening a display failed: the reason goes to standard error and the program ends with 255.
struct DisplayUnavailable {
    std::string reason;
};

// The user closed the display (the window's close button): the program ends normally, at once.
struct DisplayClosed {};

// Memory only: the framebuffer is the whole picture (snapshots still work).
std::unique_ptr<Display> make_none_display();

}  // namespace dayring
