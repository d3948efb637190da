#include "platform/terminal/terminal_display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/signals.h"
#include "platform/posix/terminal_state.h"
#include "platform/posix/write_all.h"
#include "platform/quiet_thread.h"
#include "platform/terminal/frame_pacing.h"
#include "platform/terminal/terminal_frames.h"
#include "platform/terminal/terminal_geometry.h"

namespace dayring {

namespace {

using Clock = std::chrono::steady_clock;

// While drawing, the picture is redrawn at most this often, and less often when frames are
// dear: frames take at most one part in FrameCostShare of the drawing time.
constexpr auto RedrawInterval = std::chrono::milliseconds(300);
constexpr int FrameCostShare = 25;
// A frame's cost per cell of the terminal, until one has been measured.
constexpr int SymbolCellMicroseconds = 2;
constexpr int ImageCellMicroseconds = 8;

// What enters and leaves the picture.
constexpr std::string_view EnterPicture = "\x1b[?1049h\x1b[?25l";  // alternate screen, no cursor
// Leaving ends any frame cut short and returns to plain text; the picture is erased first,
// because a multiplexer resized meanwhile (tmux) may otherwise push its rows into the shell's
// screen as it gives that back. Then the cursor and the main screen.
constexpr std::string_view LeavePicture = "\x1b[?2026l\x1b[0m\x1b[H\x1b[2J\x1b[?25h\x1b[?1049l";
constexpr std::string_view EndImageData = "\x1b\\";  // ends an image cut short by a signal

struct TerminalSize {
    int columns = 80;
    int rows = 24;
    CellSize cell{8, 16};
    bool operator==(const TerminalSize&) const = default;
};

TerminalSize query_size() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return {};
    return {size.ws_col, size.ws_row,
            cell_size(size.ws_col, size.ws_row, size.ws_xpixel, size.ws_ypixel)};
}

class TerminalDisplay final : public Display {
  public:
    explicit TerminalDisplay(const Environment& environment) : frames_(environment) {}
    ~TerminalDisplay() override { close(); }

    void open_mode(const Picture& picture) override {
        if (!open_) enter();
        picture_ = picture;
        show(true);
    }

    void drawing_progress(const Picture& picture) override {
        picture_ = picture;
        if (take_picture_redraw()) return redraw_whole();
        if (!pacing_.due(Clock::now())) return;
        show(false);
    }

    // A key wait or a stalled log: the picture now, then no drawing until the wait is over.
    void present_now(const Picture& picture) override {
        picture_ = picture;
        if (take_picture_redraw())
            redraw_whole();
        else
            show(false);
        pacing_.wait_begins(Clock::now());
    }

    void close() override {
        if (!open_) return;
        open_ = false;
        leave_terminal_picture();
        stop_redraw_watch();
        picture_ = {};
        shown_pixels_.clear();
    }

    bool uses_terminal() const override { return true; }

    // The hint takes the terminal's last row, the picture fitted above it; without it the
    // picture has the whole terminal again.
    void show_wait_hint(const std::string& hint) override {
        if (hint == hint_) return;
        hint_ = hint;
        show(true);
    }

    void wait_for_input(std::span<WatchedInput> watched, int timeout_ms, bool keys_wake) override {
        if (!open_) return Display::wait_for_input(watched, timeout_ms, keys_wake);
        if (take_picture_redraw()) {
            for (auto& input : watched) input.ready = false;
            return redraw_whole();
        }
        // A resize or a continue raises the wake signal, so a wait for the log wakes for it too.
        if (wait_for_descriptors(watched, wake_->descriptor(), timeout_ms)) wake_->clear();
        if (take_picture_redraw()) redraw_whole();
    }

  private:
    void enter() {
        std::string leave;
        if (frames_.pixels() != TerminalPixels::Symbols) leave += EndImageData;
        if (frames_.pixels() == TerminalPixels::Kitty) leave += DeleteKittyImages;
        leave += LeavePicture;
        // Set before the picture is entered, so that a signal from here on still leaves it.
        set_terminal_picture(EnterPicture, leave);
        start_redraw_watch();
        write_all(STDOUT_FILENO, EnterPicture);
        open_ = true;
        size_ = query_size();
        pacing_.start(Clock::now(), first_frame_cost());
    }

    // What a whole frame is taken to cost before one has been made: about what a frame of
    // symbols costs a cell in a tmux pane, an image more.
    Clock::duration first_frame_cost() const {
        const auto cells = std::chrono::microseconds(size_.columns * size_.rows);
        return frames_.pixels() == TerminalPixels::Symbols ? cells * SymbolCellMicroseconds
                                                           : cells * ImageCellMicroseconds;
    }

    // A resize or a continue after a stop wakes a key wait through the wake signal.
    void start_redraw_watch() {
        wake_->clear();
        watch_terminal_picture(wake_.get());
    }

    void stop_redraw_watch() { watch_terminal_picture(nullptr); }

    // Resized, the terminal may have reflowed or dropped what it showed; continued after a
    // stop, it shows what the shell wrote meanwhile: clear it and draw afresh.
    void redraw_whole() {
        wake_->clear();
        show(true);
    }

    bool picture_usable() const {
        return open_ && picture_.width > 0 && picture_.height > 0 && picture_.palette != nullptr &&
               picture_.pixels.size() >= size_t(picture_.width) * size_t(picture_.height);
    }

    // True when the terminal shows exactly this picture in this place already.
    bool already_shown(const CellRect& place) const {
        return place == shown_place_ && picture_.width == shown_width_ &&
               picture_.height == shown_height_ && *picture_.palette == shown_palette_ &&
               shown_pixels_.size() == size_t(picture_.width) * size_t(picture_.height) &&
               std::memcmp(shown_pixels_.data(), picture_.pixels.data(), shown_pixels_.size()) == 0;
    }

    void remember_shown(const CellRect& place) {
        shown_place_ = place;
        shown_width_ = picture_.width;
        shown_height_ = picture_.height;
        shown_palette_ = *picture_.palette;
        const size_t count = size_t(picture_.width) * size_t(picture_.height);
        shown_pixels_.assign(picture_.pixels.begin(), picture_.pixels.begin() + count);
    }

    // Shows the picture as it is, unless the terminal shows it already, as one frame written
    // piece by piece as it is made; the frames while drawing are paced by what this one cost.
    void show(bool clear) {
        if (!picture_usable()) return;
        const auto started = Clock::now();
        const TerminalSize size = query_size();
        if (size != size_) {
            size_ = size;
            clear = true;
        }
        // An image touching the bottom row would scroll the screen: it keeps that row free.
        // So does a picture under which a hint stands.
        const bool image = frames_.pixels() != TerminalPixels::Symbols;
        const bool last_row_kept = image || !hint_.empty();
        const int rows = last_row_kept && size_.rows > 1 ? size_.rows - 1 : size_.rows;
        const CellRect place = fit_picture(size_.columns, rows, size_.cell);
        if (!clear && already_shown(place)) return;
        remember_shown(place);
        frames_.make(picture_, place, size_.cell, clear,
                     [](std::string_view piece) { write_all(STDOUT_FILENO, piece); });
        if (!hint_.empty() && size_.rows > 1) write_all(STDOUT_FILENO, hint_row());
        pacing_.frame_made(started, Clock::now());
    }

    // The hint on the last row, cut to the width (the last column left free, so nothing wraps
    // or scrolls), the cursor left where it was.
    std::string hint_row() const {
        const auto width = static_cast<size_t>(std::max(size_.columns - 1, 0));
        // ESC 7 and ESC 8 keep and give back the cursor.
        return "\x1b"
               "7\x1b[" +
               std::to_string(size_.rows) + ";1H\x1b[0m\x1b[2K" + hint_.substr(0, width) +
               "\x1b"
               "8";
    }

    TerminalFrames frames_;
    bool open_ = false;
    std::string hint_;  // while a key wait goes unanswered
    TerminalSize size_;
    // The picture last handed over, for redraws between drawing calls.
    Picture picture_;
    FramePacing pacing_{RedrawInterval, FrameCostShare};

    // What the terminal shows now, so that an unchanged picture is not written again.
    CellRect shown_place_;
    int shown_width_ = 0;
    int shown_height_ = 0;
    Palette shown_palette_{};
    std::vector<uint8_t> shown_pixels_;

    std::unique_ptr<WakeSignal> wake_ = make_display_wake();
};

}  // namespace

std::unique_ptr<Display> make_terminal_display(const Environment& environment) {
    if (::isatty(STDOUT_FILENO) != 1) throw DisplayUnavailable{"standard output is not a terminal"};
    return std::make_unique<TerminalDisplay>(environment);
}

}  // namespace dayring
