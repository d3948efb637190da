#include "driver/console.h"

#include <array>
#include <chrono>

#include "pc/cp437.h"
#include "platform/quiet_thread.h"
#include "services/text/run_error.h"

namespace dayring {

namespace {

// How long a lone ESC waits for the rest of an escape sequence before it counts as Esc.
constexpr int EscapeSettleMs = 40;
// The longest a key wait sleeps before it looks at the display again.
constexpr int WaitSliceMs = 100;
// How long a read of the log may wait before the picture is shown as it stands.
constexpr auto StallGrace = std::chrono::milliseconds(50);
constexpr char CtrlC = '\x03';
constexpr int InterruptsToLeave = 3;
// What the console keeps in hand for the report, the prompt and their glyphs.
constexpr size_t ReservedConsoleBytes = 1024;

// A byte as the terminal shows it: control codes the console acts on stay, every other byte
// becomes the UTF-8 form of its code page 437 glyph.
void append_console_glyph(std::string& out, unsigned char byte) {
    switch (byte) {
        case 7:
        case 8:
        case 10:
        case 13:
            out += static_cast<char>(byte);
            return;
        case 0:
            out += ' ';
            return;
        default:
            append_utf8_code_point(out, cp437_to_unicode(byte));
    }
}

}  // namespace

Console::Console(StandardStreams& streams, ConsoleScreen& screen, ShownDisplay display)
    : streams_(streams), screen_(screen), display_(std::move(display)) {}

void Console::prepare_run() {
    input_redirected_ = !streams_.input_is_terminal();
    output_redirected_ = !streams_.output_is_terminal();
    // The report and its prompt are written when storage may have run out: what they pass
    // through is had now.
    glyphs_.reserve(ReservedConsoleBytes);
    withheld_.reserve(ReservedConsoleBytes);
    streams_.prepare();
}

void Console::write_screen_console(std::string_view bytes) {
    // The cursor's column, as the fit rule of print_line sees it.
    const int width = screen_.console_width();
    for (unsigned char c : bytes) {
        if (c == '\r')
            output_column_ = 1;
        else if (c == '\b')
            output_column_ = output_column_ > 1 ? output_column_ - 1 : 1;
        else if (c != '\n' && c != 7)
            output_column_ = (output_column_ > width ? 1 : output_column_) + 1;
    }
    if (screen_.graphics_mode()) {
        screen_.draw_console_text(bytes);
        // A picture in the terminal itself would be broken by raw text: keep it for later.
        const Display* display = shown_display();
        if (display != nullptr && display->uses_terminal()) {
            withheld_.append(bytes);
            return;
        }
    }
    write_glyphs(bytes);
}

void Console::write_glyphs(std::string_view bytes) {
    glyphs_.clear();
    for (unsigned char c : bytes) append_console_glyph(glyphs_, c);
    streams_.write_output(glyphs_);
}

void Console::print_withheld() {
    write_glyphs(withheld_);
    withheld_.clear();
}

void Console::line_end() {
    if (output_redirected_) {
        streams_.write_output("\r\n");
        output_column_ = 1;
    } else {
        write_screen_console("\r\n");
    }
}

void Console::print_line(const Text& text) {
    const int length = text.length();
    const int width = screen_.console_width();
    if (length > width - (output_column_ - 1) && output_column_ > 1) line_end();
    if (output_redirected_) {
        streams_.write_output(text.view());
        output_column_ += length;
    } else {
        // A character at a time: a text that fills the last column wraps before the next
        // character, never after it, so its closing line end gives one line break.
        for (size_t i = 0; i < text.view().size(); ++i) {
            if (output_column_ > width) line_end();
            write_screen_console(text.view().substr(i, 1));
        }
    }
    line_end();
}

void Console::write_system(std::string_view bytes) {
    if (output_redirected_)
        streams_.write_output(bytes);
    else
        write_screen_console(bytes);
}

bool Console::terminal_keys(std::string& key) {
    char bytes[256];
    for (;;) {
        const int count = streams_.read_waiting(bytes, sizeof bytes);
        // A terminal that went away gives no more keys: nothing could end a wait.
        if (count < 0) end_program();
        if (count == 0) break;
        decoder_.feed(std::string_view(bytes, static_cast<size_t>(count)));
    }
    return decoder_.next(key);
}

Text Console::poll_key() {
    std::string key;
    Display* display = shown_display();
    const bool window_keys = display != nullptr && display->offers_keys();
    if (input_redirected_ && !window_keys) {
        if (input_ended_) end_program();
        // Wait through the display so that it stays alive while input is slow.
        if (display != nullptr)
            while (!streams_.wait_input(0))
                display->wait_for_input(streams_.input_fd(), WaitSliceMs);
        const int byte = streams_.read_byte();
        if (byte < 0) end_program();
        key.assign(1, static_cast<char>(byte));
        return Text(key);
    }
    if (input_redirected_) {
        // Redirected input gives its bytes first; its end leaves the window's keys, which
        // always count while the window shows.
        if (!input_ended_ && streams_.wait_input(0)) {
            const int byte = streams_.read_byte();
            if (byte >= 0) {
                key.assign(1, static_cast<char>(byte));
                return Text(key);
            }
            input_ended_ = true;
        }
        if (display->poll_key(key)) return Text(key);
        return Text();
    }
    if (display != nullptr && display->offers_keys() && display->poll_key(key)) return Text(key);
    if (terminal_keys(key)) return Text(key);
    return Text();
}

void Console::block_for_input(int timeout_ms) {
    Display* display = shown_display();
    if (display != nullptr)
        display->wait_for_input(key_input_fd(), timeout_ms);
    else
        streams_.wait_input(timeout_ms);
}

void Console::wait_for_key() {
    stalled_interrupts_ = 0;
    screen_.key_wait_begins();
    const auto began = std::chrono::steady_clock::now();
    bool unanswered = false;
    for (;;) {
        if (!poll_key().empty()) {
            if (unanswered) screen_.key_wait_answered();
            return;
        }
        if (decoder_.holds_partial()) {
            // A lone ESC is the Esc key unless the rest of a sequence follows at once.
            block_for_input(EscapeSettleMs);
            if (!streams_.wait_input(0)) decoder_.flush_partial();
            continue;
        }
        block_for_input(WaitSliceMs);
        if (!unanswered && std::chrono::steady_clock::now() - began >= unanswered_after_) {
            unanswered = true;
            screen_.key_wait_unanswered();
        }
    }
}

void Console::discard_waiting_keys() {
    if (input_redirected_) return;
    std::string key;
    Display* display = shown_display();
    if (display != nullptr && display->offers_keys())
        while (display->poll_key(key)) {
        }
    char bytes[256];
    while (streams_.read_waiting(bytes, sizeof bytes) > 0) {
    }
    decoder_.clear();
}

// One wait for the log beside the display's events; true when the log can be read.
bool Console::wait_for_log(Display& display, int descriptor, int timeout_ms) {
    WatchedInput log{descriptor};
    display.wait_for_input(std::span<WatchedInput>(&log, 1), timeout_ms, false);
    return log.ready;
}

// Before the picture shows (the configuration, a log read in a text mode) there is no display
// to keep alive, but a read that never ends (a FIFO without a writer, an endless device) still
// has its way out from the terminal: keys typed once the read has lasted a moment are taken,
// kept for the next wait, and three Ctrl-C in a row end the run.
void Console::before_unshown_read(int descriptor) {
    if (input_redirected_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!unshown_reads_since_) unshown_reads_since_ = now;
    if (readable_now(descriptor)) {
        if (now - *unshown_reads_since_ >= StallGrace && streams_.wait_input(0))
            take_stalled_keys();
        return;
    }
    for (;;) {
        std::array<WatchedInput, 2> watched{{{descriptor}, {streams_.input_fd()}}};
        wait_for_descriptors(watched, -1, -1);
        if (watched[1].ready) take_stalled_keys();
        if (watched[0].ready) return;
    }
}

void Console::take_stalled_keys() {
    char bytes[256];
    const int count = streams_.read_waiting(bytes, sizeof bytes);
    if (count < 0) end_program();
    const std::string_view typed(bytes, static_cast<size_t>(count));
    decoder_.feed(typed);
    stalled_keys(typed);
}

void Console::before_read(int descriptor) {
    Display* display = shown_display();
    if (display == nullptr || !screen_.graphics_mode()) return before_unshown_read(descriptor);
    // The usual case: bytes are waiting. The display's events are still looked at.
    if (wait_for_log(*display, descriptor, 0)) return;
    // A writer merely slower than the drawing is no stall: the picture is shown only when the
    // log has kept the program waiting a moment.
    const auto deadline = std::chrono::steady_clock::now() + StallGrace;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (wait_for_log(*display, descriptor, static_cast<int>(left.count()) + 1)) {
            screen_.read_waited();
            return;
        }
    }
    screen_.read_stalls();
    // With a terminal on standard input its keys are read meanwhile, for the way out, and kept
    // for the next wait; the window's own keys stay in its queue.
    const bool terminal_keys_read = !input_redirected_;
    for (;;) {
        std::array<WatchedInput, 2> watched{
            {{descriptor}, {terminal_keys_read ? streams_.input_fd() : -1}}};
        display->wait_for_input(watched, -1, false);
        if (terminal_keys_read && watched[1].ready) take_stalled_keys();
        if (watched[0].ready) return;
    }
}

// Ctrl-C typed three times in a row while the log stalls is the way out of a log that never
// ends; any other key starts the count again.
void Console::stalled_keys(std::string_view bytes) {
    for (const char byte : bytes) {
        stalled_interrupts_ = byte == CtrlC ? stalled_interrupts_ + 1 : 0;
        if (stalled_interrupts_ >= InterruptsToLeave) end_program();
    }
}

}  // namespace dayring
