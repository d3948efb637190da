#include "platform/terminal/terminal_display.h"

#include <chafa.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/picture_scaling.h"
#include "platform/terminal/terminal_geometry.h"
#include "platform/terminal_state.h"

extern char** environ;

namespace dayring {

namespace {

using Clock = std::chrono::steady_clock;

// While drawing, the picture is redrawn this often, or less often when a frame is dear: a
// frame may take at most one part in FrameCostShare of the drawing time.
constexpr auto RedrawInterval = std::chrono::milliseconds(250);
constexpr int FrameCostShare = 20;

// The terminal's answers to the escape sequences written here.
constexpr std::string_view EnterPicture = "\x1b[?1049h\x1b[?25l";  // alternate screen, no cursor
constexpr std::string_view LeavePicture =
    "\x1b[?2026l\x1b[0m\x1b[?25h\x1b[?1049l";  // end any frame, plain text, cursor, main screen
constexpr std::string_view EndImageData = "\x1b\\";  // ends an image cut short by a signal
constexpr std::string_view DeleteKittyImages = "\x1b_Ga=d,d=A\x1b\\";  // and their data
constexpr std::string_view BeginFrame = "\x1b[?2026h";  // terminals that can, show it whole
constexpr std::string_view EndFrame = "\x1b[0m\x1b[?2026l";
constexpr std::string_view ClearScreen = "\x1b[2J";

// A resize of the terminal (SIGWINCH) sets the flag and wakes a waiting poll through the pipe.
volatile sig_atomic_t resize_pending = 0;
std::atomic<int> wake_write_fd{-1};

void on_resize(int) {
    const int saved_errno = errno;
    resize_pending = 1;
    const int fd = wake_write_fd.load();
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
    }
    errno = saved_errno;
}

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

// Writes all of `bytes` to standard output; a terminal that has gone away loses the rest.
void write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EAGAIN) {
            pollfd out{STDOUT_FILENO, POLLOUT, 0};
            if (::poll(&out, 1, 1000) <= 0) return;
        } else {
            return;
        }
    }
}

// Holds every signal back while chafa works: the worker threads it starts inherit the mask, so
// SIGTERM, SIGHUP and SIGWINCH are always handled by the program's own thread, and a signal
// that arrives meanwhile is handled as soon as the frame is made.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, &saved_);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t saved_;
};

struct ChafaFree {
    void operator()(ChafaTermInfo* info) const { chafa_term_info_unref(info); }
    void operator()(ChafaCanvasConfig* config) const { chafa_canvas_config_unref(config); }
    void operator()(ChafaCanvas* canvas) const { chafa_canvas_unref(canvas); }
    void operator()(ChafaSymbolMap* map) const { chafa_symbol_map_unref(map); }
    void operator()(GString* text) const { g_string_free(text, TRUE); }
};
template <typename T>
using ChafaPtr = std::unique_ptr<T, ChafaFree>;

// How the picture is written: as an image where the terminal takes one, else as coloured
// block symbols in the richest colours it has.
struct Output {
    ChafaPixelMode pixels = CHAFA_PIXEL_MODE_SYMBOLS;
    ChafaCanvasMode colours = CHAFA_CANVAS_MODE_TRUECOLOR;
    bool image() const { return pixels != CHAFA_PIXEL_MODE_SYMBOLS; }
};

Output best_output(const ChafaTermInfo* info) {
    const auto has = [info](ChafaTermSeq seq) { return chafa_term_info_have_seq(info, seq); };
    Output output;
    if (has(CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1))
        output.pixels = CHAFA_PIXEL_MODE_KITTY;
    else if (has(CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE))
        output.pixels = CHAFA_PIXEL_MODE_ITERM2;
    else if (has(CHAFA_TERM_SEQ_BEGIN_SIXELS))
        output.pixels = CHAFA_PIXEL_MODE_SIXELS;
    if (output.image() || has(CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT))
        output.colours = CHAFA_CANVAS_MODE_TRUECOLOR;
    else if (has(CHAFA_TERM_SEQ_SET_COLOR_FGBG_256))
        output.colours = CHAFA_CANVAS_MODE_INDEXED_240;  // the 16 themed colours stay unused
    else if (has(CHAFA_TERM_SEQ_SET_COLOR_FGBG_16))
        output.colours = CHAFA_CANVAS_MODE_INDEXED_16;
    else if (has(CHAFA_TERM_SEQ_SET_COLOR_FGBG_8))
        output.colours = CHAFA_CANVAS_MODE_INDEXED_8;
    else
        output.colours = CHAFA_CANVAS_MODE_FGBG;
    return output;
}

// The black the bands beside the picture are cleared to, in the terminal's colours.
std::string_view black_background(ChafaCanvasMode colours) {
    switch (colours) {
    case CHAFA_CANVAS_MODE_TRUECOLOR:
        return "\x1b[48;2;0;0;0m";
    case CHAFA_CANVAS_MODE_INDEXED_256:
    case CHAFA_CANVAS_MODE_INDEXED_240:
        return "\x1b[48;5;16m";
    case CHAFA_CANVAS_MODE_FGBG:
    case CHAFA_CANVAS_MODE_FGBG_BGFG:
        return "";
    default:
        return "\x1b[40m";
    }
}

void append_cursor_to(std::string& frame, int row, int column) {
    frame += "\x1b[";
    frame += std::to_string(row + 1);
    frame += ';';
    frame += std::to_string(column + 1);
    frame += 'H';
}

class TerminalDisplay final : public Display {
public:
    TerminalDisplay() {
        info_.reset(chafa_term_db_detect(chafa_term_db_get_default(), environ));
        output_ = best_output(info_.get());
    }
    ~TerminalDisplay() override { close(); }

    void open_mode(const Picture& picture) override {
        if (!open_) enter();
        picture_ = picture;
        clear_pending_ = true;
        redraw(true);
    }

    void drawing_progress(const Picture& picture) override {
        picture_ = picture;
        if (resize_pending != 0) return resized();
        const auto now = Clock::now();
        if (now < next_redraw_) return;
        redraw(false);
    }

    void present_now(const Picture& picture) override {
        picture_ = picture;
        if (resize_pending != 0) return resized();
        redraw(false);
    }

    void close() override {
        if (!open_) return;
        open_ = false;
        leave_terminal_picture();
        stop_resize_watch();
        canvas_.reset();
        picture_ = {};
        shown_pixels_.clear();
    }

    bool uses_terminal() const override { return true; }

    void wait_for_input(int input_fd, int timeout_ms) override {
        if (!open_ || wake_read_fd_ < 0) return Display::wait_for_input(input_fd, timeout_ms);
        if (resize_pending != 0) return resized();
        std::array<pollfd, 2> watched{pollfd{wake_read_fd_, POLLIN, 0},
                                      pollfd{input_fd, POLLIN, 0}};
        const nfds_t count = input_fd >= 0 ? 2 : 1;
        if (::poll(watched.data(), count, timeout_ms) > 0 && (watched[0].revents & POLLIN))
            drain_wake_pipe();
        if (resize_pending != 0) resized();
    }

private:
    void enter() {
        std::string leave;
        if (output_.image()) leave += EndImageData;
        if (output_.pixels == CHAFA_PIXEL_MODE_KITTY) leave += DeleteKittyImages;
        leave += LeavePicture;
        // Set before the picture is entered, so that a signal from here on still leaves it.
        set_terminal_leave_sequence(leave);
        start_resize_watch();
        write_all(EnterPicture);
        open_ = true;
        size_ = query_size();
        next_redraw_ = {};
    }

    void start_resize_watch() {
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
        wake_read_fd_ = fds[0];
        wake_write_fd_ = fds[1];
        wake_write_fd = fds[1];
        resize_pending = 0;
        struct sigaction action {};
        action.sa_handler = on_resize;
        sigemptyset(&action.sa_mask);
        // Reads and writes elsewhere in the program carry on through a resize; poll is never
        // restarted, so a wait still wakes up.
        action.sa_flags = SA_RESTART;
        resize_watched_ = ::sigaction(SIGWINCH, &action, &saved_resize_action_) == 0;
    }

    void stop_resize_watch() {
        if (resize_watched_) ::sigaction(SIGWINCH, &saved_resize_action_, nullptr);
        resize_watched_ = false;
        wake_write_fd = -1;
        if (wake_read_fd_ >= 0) ::close(wake_read_fd_);
        if (wake_write_fd_ >= 0) ::close(wake_write_fd_);
        wake_read_fd_ = wake_write_fd_ = -1;
        resize_pending = 0;
    }

    void drain_wake_pipe() {
        char bytes[64];
        while (::read(wake_read_fd_, bytes, sizeof bytes) > 0) {
        }
    }

    // The terminal may have reflowed or dropped what it showed: clear it and draw afresh.
    void resized() {
        resize_pending = 0;
        if (wake_read_fd_ >= 0) drain_wake_pipe();
        clear_pending_ = true;
        redraw(true);
    }

    bool picture_usable() const {
        return picture_.width > 0 && picture_.height > 0 && picture_.palette != nullptr &&
               picture_.pixels.size() >= size_t(picture_.width) * size_t(picture_.height);
    }

    // True when the terminal already shows exactly this picture in this place.
    bool already_shown(const CellRect& place) const {
        return place == shown_place_ && picture_.width == shown_width_ &&
               picture_.height == shown_height_ && *picture_.palette == shown_palette_ &&
               shown_pixels_.size() == size_t(picture_.width) * size_t(picture_.height) &&
               std::memcmp(shown_pixels_.data(), picture_.pixels.data(), shown_pixels_.size()) ==
                   0;
    }

    void redraw(bool force) {
        if (!open_ || !picture_usable()) return;
        const auto started = Clock::now();
        const TerminalSize size = query_size();
        if (size != size_) {
            size_ = size;
            clear_pending_ = true;
            force = true;
        }
        // An image touching the bottom row would scroll the screen: it keeps that row free.
        const int rows = output_.image() && size_.rows > 1 ? size_.rows - 1 : size_.rows;
        const CellRect place = fit_picture(size_.columns, rows, size_.cell);
        if (!force && already_shown(place)) {
            next_redraw_ = started + redraw_interval_;
            return;
        }
        remember_shown(place);
        make_frame(place);
        write_all(frame_);
        const auto cost = Clock::now() - started;
        redraw_interval_ = std::max<Clock::duration>(RedrawInterval, cost * FrameCostShare);
        next_redraw_ = Clock::now() + redraw_interval_;
    }

    void remember_shown(const CellRect& place) {
        shown_place_ = place;
        shown_width_ = picture_.width;
        shown_height_ = picture_.height;
        shown_palette_ = *picture_.palette;
        const size_t count = size_t(picture_.width) * size_t(picture_.height);
        shown_pixels_.assign(picture_.pixels.begin(), picture_.pixels.begin() + count);
    }

    // Symbols show each cell as 2 x 2 blocks of colour: the picture is shrunk to that grid,
    // each block then handed to chafa as 4 x 4 of its 8 x 8 cell pixels, so that it matches
    // the quadrant symbols exactly instead of averaging thin lines into a dim blur. An image has
    // the cells' own pixels.
    static constexpr int BlocksPerCell = 2;
    static constexpr int SymbolCellPixels = 8;

    // The framebuffer resized for the canvas and shown through the palette in force, as RGBA
    // of width x height pixels.
    CellSize convert_picture(const CellRect& place) {
        std::array<std::array<uint8_t, 4>, 256> colours{};
        for (size_t i = 0; i < colours.size(); ++i) {
            const Rgb6 c = (*picture_.palette)[i];
            colours[i] = {to_8bit(c.red), to_8bit(c.green), to_8bit(c.blue), 255};
        }
        const bool image = output_.image();
        const int repeat = image ? 1 : SymbolCellPixels / BlocksPerCell;
        const CellSize grid = image ? CellSize{place.columns * size_.cell.width,
                                               place.rows * size_.cell.height}
                                    : CellSize{place.columns * BlocksPerCell,
                                               place.rows * BlocksPerCell};
        const std::vector<uint8_t> attributes = resample_brightest(picture_, grid.width,
                                                                   grid.height);
        const CellSize pixels{grid.width * repeat, grid.height * repeat};
        rgba_.resize(size_t(pixels.width) * size_t(pixels.height) * 4);
        uint8_t* to = rgba_.data();
        for (int y = 0; y < grid.height; ++y) {
            const uint8_t* row = attributes.data() + size_t(y) * size_t(grid.width);
            uint8_t* const line = to;
            for (int x = 0; x < grid.width; ++x)
                for (int i = 0; i < repeat; ++i, to += 4) std::memcpy(to, colours[row[x]].data(), 4);
            for (int i = 1; i < repeat; ++i, to += size_t(pixels.width) * 4)
                std::memcpy(to, line, size_t(pixels.width) * 4);
        }
        return pixels;
    }

    void make_canvas(const CellRect& place) {
        if (canvas_ && place.columns == canvas_place_.columns && place.rows == canvas_place_.rows &&
            size_.cell == canvas_cell_)
            return;
        ChafaPtr<ChafaCanvasConfig> config(chafa_canvas_config_new());
        chafa_canvas_config_set_pixel_mode(config.get(), output_.pixels);
        chafa_canvas_config_set_canvas_mode(config.get(), output_.colours);
        chafa_canvas_config_set_geometry(config.get(), place.columns, place.rows);
        chafa_canvas_config_set_cell_geometry(config.get(), size_.cell.width, size_.cell.height);
        // Quadrants, halves, the full block and the blank: every terminal font has them.
        ChafaPtr<ChafaSymbolMap> symbols(chafa_symbol_map_new());
        chafa_symbol_map_add_by_tags(
            symbols.get(), static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_QUAD |
                                                        CHAFA_SYMBOL_TAG_HALF |
                                                        CHAFA_SYMBOL_TAG_SOLID |
                                                        CHAFA_SYMBOL_TAG_SPACE));
        chafa_canvas_config_set_symbol_map(config.get(), symbols.get());
        canvas_.reset(chafa_canvas_new(config.get()));
        canvas_place_ = place;
        canvas_cell_ = size_.cell;
    }

    void make_frame(const CellRect& place) {
        frame_.clear();
        frame_ += BeginFrame;
        if (clear_pending_) {
            frame_ += black_background(output_.colours);
            frame_ += ClearScreen;
            clear_pending_ = false;
        }
        if (place.columns > 0 && place.rows > 0) {
            const CellSize pixels = convert_picture(place);
            make_canvas(place);
            ChafaPtr<GString> printed;
            {
                const SignalsHeld held;
                chafa_canvas_draw_all_pixels(canvas_.get(), CHAFA_PIXEL_RGBA8_UNASSOCIATED,
                                             rgba_.data(), pixels.width, pixels.height,
                                             pixels.width * 4);
                printed.reset(chafa_canvas_print(canvas_.get(), info_.get()));
            }
            if (output_.pixels == CHAFA_PIXEL_MODE_KITTY) frame_ += DeleteKittyImages;
            append_rows(place, std::string_view(printed->str, printed->len));
        }
        frame_ += EndFrame;
    }

    // Symbols come as rows ended by line feeds; each row is placed by cursor position instead,
    // so the picture can stand anywhere. An image is one piece placed at its top left.
    void append_rows(const CellRect& place, std::string_view printed) {
        if (output_.image()) {
            append_cursor_to(frame_, place.row, place.column);
            frame_ += printed;
            return;
        }
        int row = place.row;
        while (!printed.empty()) {
            const size_t end = printed.find('\n');
            append_cursor_to(frame_, row++, place.column);
            frame_ += printed.substr(0, end);
            if (end == std::string_view::npos) break;
            printed.remove_prefix(end + 1);
        }
    }

    ChafaPtr<ChafaTermInfo> info_;
    Output output_;
    bool open_ = false;
    TerminalSize size_;
    // The picture last handed over, for redraws between drawing calls.
    Picture picture_;
    bool clear_pending_ = false;
    Clock::time_point next_redraw_{};
    Clock::duration redraw_interval_ = RedrawInterval;

    // What the terminal shows now, so that an unchanged picture is not written again.
    CellRect shown_place_;
    int shown_width_ = 0;
    int shown_height_ = 0;
    Palette shown_palette_{};
    std::vector<uint8_t> shown_pixels_;

    ChafaPtr<ChafaCanvas> canvas_;
    CellRect canvas_place_;
    CellSize canvas_cell_;
    std::vector<uint8_t> rgba_;
    std::string frame_;

    int wake_read_fd_ = -1;
    int wake_write_fd_ = -1;
    bool resize_watched_ = false;
    struct sigaction saved_resize_action_ {};
};

}  // namespace

std::unique_ptr<Display> make_terminal_display() {
    if (::isatty(STDOUT_FILENO) != 1)
        throw DisplayUnavailable{"standard output is not a terminal"};
    return std::make_unique<TerminalDisplay>();
}

}  // namespace dayring
