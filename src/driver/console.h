// The console: the usage line, the keyboard and its waits, and the operating system's own
// console output that carries the error report and the prompt after it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/display.h"
#include "platform/posix/terminal_keys.h"
#include "platform/standard_streams.h"
#include "services/text/keys.h"
#include "services/text/text.h"

namespace dayring {

// What the console needs of the screen: its text width, the picture it may write on, and the
// moment a key wait begins (the display presents, the snapshot is written).
class ConsoleScreen {
  public:
    virtual ~ConsoleScreen() = default;
    virtual bool graphics_mode() const = 0;
    virtual int16_t console_width() const = 0;
    virtual void draw_console_text(std::string_view bytes) = 0;
    virtual void key_wait_begins() = 0;
    // A read of the log waits for bytes not yet written (the picture is shown now), or waited a
    // moment (the display gets its chance, as while drawing).
    virtual void read_stalls() {}
    virtual void read_waited() {}
    // A key wait has gone on for a while without a key (the person may not know a key is
    // wanted), and the key that then answered it.
    virtual void key_wait_unanswered() {}
    virtual void key_wait_answered() {}
};

class Console final : public KeySource {
  public:
    // The display the picture shows on now (nullptr when none), whose keys and events the
    // console reads directly, beside the host's standard input.
    using ShownDisplay = std::function<Display*()>;

    Console(StandardStreams& streams, ConsoleScreen& screen, ShownDisplay display = {});

    // How long a key wait goes without a key before the screen is told.
    static constexpr std::chrono::milliseconds UnansweredAfter{2000};
    void set_unanswered_after(std::chrono::milliseconds delay) { unanswered_after_ = delay; }

    // Fixes the console flags and prepares the host (signals, raw keyboard).
    void prepare_run();
    bool input_redirected() const { return input_redirected_; }
    bool output_redirected() const { return output_redirected_; }

    // The text and a line end, with the fit rule and the column count.
    void print_line(const Text& text);

    Text poll_key() override;
    void wait_for_key() override;
    // Drops every key already typed.
    void discard_waiting_keys();

    // While a read of the log waits, the picture stays alive: it is shown once the log has
    // stalled a moment, the window's events and the terminal's resizes are handled, keys typed
    // meanwhile are kept for the next wait, and with a terminal on standard input three Ctrl-C
    // in a row end the run normally; so too before the picture shows, for a read that never
    // ends. Returns once the read will not wait.
    void before_read(int descriptor);

    // The operating system's console output: follows standard output when it is redirected;
    // on a terminal the bytes show as code page 437 glyphs; while a graphics mode shows they
    // are also drawn on the picture.
    void write_system(std::string_view bytes);
    // Prints what was kept back from a terminal that showed the picture, once the terminal is
    // the console again, so that the report stays in the scrollback.
    void print_withheld();

  private:
    void write_screen_console(std::string_view bytes);
    void write_glyphs(std::string_view bytes);
    void line_end();
    bool terminal_keys(std::string& key);
    void block_for_input(int timeout_ms);
    int key_input_fd() const { return input_ended_ ? -1 : streams_.input_fd(); }
    bool wait_for_log(Display& display, int descriptor, int timeout_ms);
    void before_unshown_read(int descriptor);
    void take_stalled_keys();
    void stalled_keys(std::string_view bytes);

    Display* shown_display() const { return display_ ? display_() : nullptr; }

    StandardStreams& streams_;
    ConsoleScreen& screen_;
    ShownDisplay display_;
    bool input_redirected_ = true;
    bool output_redirected_ = true;
    // Redirected input met its end while a window showed: the window's keys go on alone.
    bool input_ended_ = false;
    // Ctrl-C typed in a row while the log stalled.
    int stalled_interrupts_ = 0;
    // The first read before the picture shows, from which on a read counts as lasting.
    std::optional<std::chrono::steady_clock::time_point> unshown_reads_since_;
    int output_column_ = 1;
    std::chrono::milliseconds unanswered_after_ = UnansweredAfter;
    TerminalKeyDecoder decoder_;
    std::string withheld_;
    std::string glyphs_;
};

}  // namespace dayring
