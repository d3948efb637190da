// The display a picture is shown on: none (memory only), a window, or the terminal. The screen
// module owns the framebuffer of attributes and the palette; a display only shows them.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "platform/picture.h"

namespace dayring {

// A descriptor a wait watches beside the display's events (-1: none); ready tells afterwards
// whether it can be read (its end and its errors count as readable).
struct WatchedInput {
    int fd = -1;
    bool ready = false;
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
    // Blocks until a watched descriptor can be read, an event needs the display (a resize, a
    // close request), a key may be waiting on the display when keys_wake is set, or timeout_ms
    // has passed (-1: no limit); each watched input then tells whether it can be read. This is
    // the program's one wait: the log, standard input and the display's own events together.
    // The default watches the descriptors alone.
    virtual void wait_for_input(std::span<WatchedInput> watched, int timeout_ms,
                                bool keys_wake = true);
    // The same for standard input (input_fd, -1: none) alone beside the display.
    void wait_for_input(int input_fd, int timeout_ms) {
        WatchedInput input{input_fd};
        wait_for_input(std::span<WatchedInput>(&input, input_fd >= 0 ? 1 : 0), timeout_ms);
    }
    // What labels the PNG screenshots a display saves (the window's).
    virtual void set_labels(PictureLabels labels) { (void)labels; }
    // The window's title, where the display has one.
    virtual void set_title(const std::string& title) { (void)title; }
    // A key wait has gone on a while without a key: the display says so where the person looks
    // (the window's title, a row of the terminal under the picture) until the hint is cleared
    // with an empty text.
    virtual void show_wait_hint(const std::string& hint) { (void)hint; }
};

// Opening a display failed: the reason goes to standard error and the program ends with 255.
struct DisplayUnavailable {
    std::string reason;
};

// The user closed the display (the window's close button): the program ends normally, at once.
struct DisplayClosed {};

// The display went away under the program (the display server killed or its connection cut),
// or its connection failed while it opened: the program says so on standard error and ends
// with 255, through its end sequence.
struct DisplayLost {
    bool while_opening = false;
};

// The poll under every display's wait: wake_fd (-1: none) beside the watched descriptors, each
// watched input told whether it can be read. True when wake_fd can be read.
bool wait_for_descriptors(std::span<WatchedInput> watched, int wake_fd, int timeout_ms);

class WakeSignal;
// A wake signal for a display's waits; where the host has no descriptor to give, the display
// cannot open (DisplayUnavailable with the host's reason).
std::unique_ptr<WakeSignal> make_display_wake();

// Memory only: the framebuffer is the whole picture (snapshots still work).
std::unique_ptr<Display> make_none_display();

}  // namespace dayring
