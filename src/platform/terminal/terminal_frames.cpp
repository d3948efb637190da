#include "platform/terminal/terminal_frames.h"

#include <chafa.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/posix/address_space.h"
#include "platform/quiet_thread.h"
#include "platform/terminal/picture_scaling.h"

namespace dayring {

namespace {

// chafa takes its storage from GLib, which ends the process (SIGTRAP) when storage runs out.
// The largest piece a frame asks for, the picture scaled to the canvas's pixels (eight by eight
// a cell for symbols, the cell's own pixels for an image), is asked for first; then room in the
// address space, in one block, for twice that piece and a mebibyte besides (the canvas and the
// printed text, found enough under `ulimit -v`): freed storage the allocator still holds may
// satisfy the first question while the piece itself, asked for later, finds no room. So a lack
// is the program's own Out of memory.
constexpr CellSize SymbolWorkCell{8, 8};
constexpr size_t FrameRoomPieces = 2;
constexpr size_t FrameRoomBesides = size_t{1} << 20;

size_t frame_piece_bytes(const CellRect& place, CellSize work_cell) {
    return size_t(place.columns) * size_t(work_cell.width) * size_t(place.rows) *
           size_t(work_cell.height) * 4;
}

// The room in the address space a frame of `place` takes.
size_t frame_room(const CellRect& place, CellSize work_cell) {
    return FrameRoomPieces * frame_piece_bytes(place, work_cell) + FrameRoomBesides;
}

void ensure_frame_storage(const CellRect& place, CellSize work_cell) {
    const size_t bytes = frame_piece_bytes(place, work_cell);
    void* probe = std::malloc(2 * bytes);
    if (probe == nullptr) throw std::bad_alloc();
    std::free(probe);
    if (!address_space_free(frame_room(place, work_cell))) throw std::bad_alloc();
}

constexpr std::string_view BeginFrame = "\x1b[?2026h";  // terminals that can, show it whole
constexpr std::string_view EndFrame = "\x1b[0m\x1b[?2026l";
constexpr std::string_view ClearScreen = "\x1b[2J";
constexpr std::string_view ResetColours = "\x1b[0m";

// Symbols show each cell as 2 x 2 blocks of colour: the picture is shrunk to that grid, each
// block then handed to chafa as 4 x 4 of the 8 x 8 pixels it matches a cell's symbol in, so
// that it picks the quadrant symbols exactly instead of averaging thin lines into a dim blur.
// An image has the cells' own pixels.
constexpr int BlocksPerCell = 2;
constexpr int SymbolCellPixels = 8;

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

// chafa hands a frame to worker threads and waits for them to finish it; where not one thread
// can be started (a tight limit on the address space), it would wait for ever, and where they
// start but find no room for their own storage, GLib ends the process on their thread. A
// thread's stack is as large as the stack limit, and the C library reserves 64 MiB of address
// space for the storage of each new thread (an arena of its own). Unless there is room for all
// of chafa's threads, a frame is made on the program's own thread. Gives the room chafa's
// threads take (none when it works on the calling thread alone).
constexpr size_t ThreadArenaBytes = size_t{64} << 20;

size_t choose_chafa_threads() {
    static const gint usual = chafa_get_n_threads();
    static const gint workers = chafa_get_n_actual_threads();
    static const size_t room =
        size_t(std::max(workers, 1)) * (new_thread_stack_bytes() + ThreadArenaBytes);
    pthread_t probe;
    const auto nothing = [](void*) -> void* { return nullptr; };
    if (address_space_free(room) && ::pthread_create(&probe, nullptr, nothing, nullptr) == 0) {
        ::pthread_join(probe, nullptr);
        chafa_set_n_threads(usual);
        return room;
    }
    chafa_set_n_threads(1);
    return 0;
}

// A picture, the place it is shown in and the size of a cell.
struct FrameJob {
    const Picture& picture;
    CellRect place;
    CellSize cell;
    bool clear;
};

// A band of symbol rows is made in pieces of about this many rows when it has more than two.
// The terminal takes a frame's text at its own pace (tmux about ten megabytes a second, some
// tens of milliseconds for a large pane), while chafa makes the next piece meanwhile: a frame
// then costs about its writing alone.
constexpr int PieceRows = 12;

// Makes the pieces 0, 1, ... of a frame in order, on a thread of its own, one piece ahead of
// the one taken. The thread starts only where its stack and its storage leave `room_besides`
// free, what the making takes (checked before, on the taker's thread); where no thread can be
// had (a tight limit on the address space, or on threads), each piece is made as it is taken.
// Storage that runs out while a piece is made is the taker's, when it takes that piece.
class PiecesAhead {
  public:
    PiecesAhead(int count, std::function<std::string(int)> make, size_t room_besides)
        : count_(count), make_(std::move(make)) {
        const size_t room = new_thread_stack_bytes() + ThreadArenaBytes + room_besides;
        if (count_ < 2 || !address_space_free(room)) return;
        try {
            thread_ = start_quiet_thread([this] { make_all(); });
        } catch (const std::system_error&) {
        }
    }
    ~PiecesAhead() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    PiecesAhead(const PiecesAhead&) = delete;
    PiecesAhead& operator=(const PiecesAhead&) = delete;

    // Piece `index`, the pieces taken in order.
    std::string take(int index) {
        if (!thread_.joinable()) return make_(index);
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return made_ > index || failure_; });
        if (made_ <= index) std::rethrow_exception(failure_);
        taken_ = index + 1;
        changed_.notify_all();
        return std::move(pieces_[index % 2]);
    }

  private:
    void make_all() {
        for (int index = 0; index < count_; ++index) {
            {
                // At most one piece made and not yet taken.
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || taken_ >= index - 1; });
                if (stop_) return;
            }
            std::string piece;
            try {
                piece = make_(index);
            } catch (...) {
                std::lock_guard lock(mutex_);
                failure_ = std::current_exception();
                changed_.notify_all();
                return;
            }
            std::lock_guard lock(mutex_);
            pieces_[index % 2] = std::move(piece);
            made_ = index + 1;
            changed_.notify_all();
        }
    }

    const int count_;
    const std::function<std::string(int)> make_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::array<std::string, 2> pieces_;
    int made_ = 0;
    int taken_ = 0;
    bool stop_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace

struct TerminalFrames::Maker {
    // The terminal's database reads the environment as NAME=VALUE texts ended by a null.
    explicit Maker(const Environment& environment) {
        std::vector<std::string> entries = environment.entries();
        std::vector<char*> listed;
        for (std::string& entry : entries) listed.push_back(entry.data());
        listed.push_back(nullptr);
        info.reset(chafa_term_db_detect(chafa_term_db_get_default(), listed.data()));
        output = best_output(info.get());
    }

    // The frame is handed to `write` in pieces; `frame` holds the piece being put together.
    void make_frame(const FrameJob& job, const std::function<void(std::string_view)>& write) {
        frame.assign(BeginFrame);
        const bool whole = job.clear || !(job.place == canvas_place);
        if (job.clear) {
            frame += black_background(output.colours);
            frame += ClearScreen;
        }
        if (job.clear && all_black(job.picture)) {
            // A freshly selected mode: the cleared screen is the picture.
            shown_rows.clear();
            shown_blocks.clear();
            canvas_place = {};
        } else if (job.place.columns > 0 && job.place.rows > 0 && !output.image()) {
            symbol_rows(job, whole, write);
        } else if (job.place.columns > 0 && job.place.rows > 0) {
            const CellSize pixels = convert_picture(job);
            ensure_frame_storage(job.place, image_cell(job));
            make_canvas(job.place, image_cell(job), image_canvas);
            canvas_place = job.place;
            choose_chafa_threads();
            chafa_canvas_draw_all_pixels(image_canvas.canvas.get(), CHAFA_PIXEL_RGBA8_UNASSOCIATED,
                                         rgba.data(), pixels.width, pixels.height,
                                         pixels.width * 4);
            ChafaPtr<GString> printed(chafa_canvas_print(image_canvas.canvas.get(), info.get()));
            if (output.pixels == CHAFA_PIXEL_MODE_KITTY) frame += DeleteKittyImages;
            // An image is one piece placed at its top left.
            append_cursor_to(frame, job.place.row, job.place.column);
            frame += std::string_view(printed->str, printed->len);
        }
        frame += EndFrame;
        write(frame);
    }

    static bool all_black(const Picture& picture) {
        const Rgb6 black{};
        const uint8_t first = picture.pixels[0];
        if ((*picture.palette)[first] != black) return false;
        const size_t count = size_t(picture.width) * size_t(picture.height);
        return std::all_of(picture.pixels.begin(), picture.pixels.begin() + count,
                           [first](uint8_t pixel) { return pixel == first; });
    }

    // Symbols: the picture is shrunk to its blocks first, and only the rows of cells whose
    // blocks changed since the frames before are made into symbols, as one band from the first
    // to the last of them, in pieces of rows each written as soon as the next is being made; a
    // row of the band that comes out as the terminal shows it already is left alone.
    void symbol_rows(const FrameJob& job, bool whole,
                     const std::function<void(std::string_view)>& write) {
        const int columns = job.place.columns;
        const int rows = job.place.rows;
        const int width = columns * BlocksPerCell;
        std::vector<uint8_t> blocks = resample_brightest(job.picture, width, rows * BlocksPerCell);
        const Palette& palette = *job.picture.palette;
        if (whole || blocks.size() != shown_blocks.size() || palette != shown_palette) {
            whole = true;
            shown_rows.clear();
        }
        const size_t row_blocks = size_t(width) * BlocksPerCell;
        const auto changed = [&](int row) {
            return whole ||
                   std::memcmp(blocks.data() + size_t(row) * row_blocks,
                               shown_blocks.data() + size_t(row) * row_blocks, row_blocks) != 0;
        };
        int first = 0;
        while (first < rows && !changed(first)) ++first;
        int last = rows - 1;
        while (last > first && !changed(last)) --last;
        if (first < rows) {
            const int band_rows = last - first + 1;
            const int count =
                band_rows > 2 * PieceRows ? (band_rows + PieceRows - 1) / PieceRows : 1;
            const int piece_rows = (band_rows + count - 1) / count;
            // The rows `index` of the band holds, from its first row on.
            const auto piece = [&](int index) {
                const int from = index * piece_rows;
                return CellRect{job.place.column, job.place.row + first + from, columns,
                                std::min(piece_rows, band_rows - from)};
            };
            ensure_frame_storage(piece(0), SymbolWorkCell);
            const size_t workers_room = choose_chafa_threads();
            // Made on the thread ahead: its own pixels and canvases, the blocks only read.
            PiecesAhead ahead(
                count,
                [&](int index) {
                    const CellRect rect = piece(index);
                    const std::span<const uint8_t> piece_blocks(
                        blocks.data() + size_t(rect.row - job.place.row) * row_blocks,
                        size_t(rect.rows) * row_blocks);
                    const CellSize pixels = symbol_pixels(palette, piece_blocks, width, rect.rows);
                    Canvas& canvas = rect.rows == piece_rows ? band_canvas : tail_canvas;
                    make_canvas(rect, job.cell, canvas);
                    chafa_canvas_draw_all_pixels(canvas.canvas.get(),
                                                 CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(),
                                                 pixels.width, pixels.height, pixels.width * 4);
                    ChafaPtr<GString> printed(chafa_canvas_print(canvas.canvas.get(), info.get()));
                    return std::string(printed->str, printed->len);
                },
                workers_room + frame_room(piece(0), SymbolWorkCell));
            shown_rows.resize(static_cast<size_t>(rows));
            for (int index = 0; index < count; ++index) {
                const CellRect rect = piece(index);
                append_symbol_rows(frame, rect, rect.row - job.place.row, ahead.take(index));
                if (index + 1 < count) {
                    write(frame);
                    frame.clear();
                }
            }
        }
        canvas_place = job.place;
        shown_blocks = std::move(blocks);
        shown_palette = palette;
    }

    // Each attribute's colour as shown, as RGBA.
    static std::array<std::array<uint8_t, 4>, 256> rgba_colours(const Palette& palette) {
        const auto shown = shown_colours(palette);
        std::array<std::array<uint8_t, 4>, 256> colours{};
        for (size_t i = 0; i < colours.size(); ++i)
            colours[i] = {shown[i].red, shown[i].green, shown[i].blue, 255};
        return colours;
    }

    // Blocks of attributes through the palette, each repeated to the 4 x 4 pixels chafa
    // matches a quadrant in, as RGBA; gives the size in pixels.
    CellSize symbol_pixels(const Palette& palette, std::span<const uint8_t> blocks, int width,
                           int cell_rows) {
        const auto colours = rgba_colours(palette);
        constexpr int repeat = SymbolCellPixels / BlocksPerCell;
        const int height = cell_rows * BlocksPerCell;
        const CellSize pixels{width * repeat, height * repeat};
        const size_t line_bytes = size_t(pixels.width) * 4;
        rgba.resize(line_bytes * size_t(pixels.height));
        uint8_t* to = rgba.data();
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = blocks.data() + size_t(y) * size_t(width);
            uint8_t* const line = to;
            for (int x = 0; x < width; ++x)
                for (int i = 0; i < repeat; ++i, to += 4)
                    std::memcpy(to, colours[row[x]].data(), 4);
            for (int i = 1; i < repeat; ++i, to += line_bytes) std::memcpy(to, line, line_bytes);
        }
        return pixels;
    }

    // The band's rows, ended by line feeds, each placed by cursor position so the picture can
    // stand anywhere; a row the terminal already shows is left alone.
    void append_symbol_rows(std::string& frame, const CellRect& band, int first,
                            std::string_view printed) {
        for (int row = 0; row < band.rows && !printed.empty(); ++row) {
            const size_t end = printed.find('\n');
            std::string_view text = printed.substr(0, end);
            printed.remove_prefix(end == std::string_view::npos ? printed.size() : end + 1);
            // chafa begins what it prints with a reset, so a band's first row would differ from
            // the same row printed in the middle of a band; every row gets one below.
            if (text.starts_with(ResetColours)) text.remove_prefix(ResetColours.size());
            std::string& shown = shown_rows[static_cast<size_t>(first + row)];
            if (text == shown) continue;
            append_cursor_to(frame, band.row + row, band.column);
            frame += ResetColours;  // each row sets its own colours from plain text
            frame += text;
            shown.assign(text);
        }
    }

    // The picture resized for the image's pixels and shown through its palette, as RGBA; gives
    // the size in pixels.
    CellSize convert_picture(const FrameJob& job) {
        const auto colours = rgba_colours(*job.picture.palette);
        const CellSize cell = image_cell(job);
        const CellSize pixels{job.place.columns * cell.width, job.place.rows * cell.height};
        const std::vector<uint8_t> attributes =
            resample_brightest(job.picture, pixels.width, pixels.height);
        rgba.resize(size_t(pixels.width) * size_t(pixels.height) * 4);
        uint8_t* to = rgba.data();
        for (const uint8_t attribute : attributes) {
            std::memcpy(to, colours[attribute].data(), 4);
            to += 4;
        }
        return pixels;
    }

    // The pixels of a cell in the image sent. Kitty and iTerm2 scale an image to the cells it
    // is placed in, so it need have no more pixels than the picture shown at 4:3: a picture in
    // a large window is not sent at tens of megabytes a frame. Sixels are shown pixel for pixel.
    CellSize image_cell(const FrameJob& job) const {
        if (output.pixels != CHAFA_PIXEL_MODE_KITTY && output.pixels != CHAFA_PIXEL_MODE_ITERM2)
            return job.cell;
        const int width = job.picture.width;
        const int height = (width * 3 + 3) / 4;
        const auto per_cell = [](int pixels, int cells, int most) {
            return std::clamp((pixels + cells - 1) / cells, 1, std::max(most, 1));
        };
        return {per_cell(width, job.place.columns, job.cell.width),
                per_cell(height, job.place.rows, job.cell.height)};
    }

    // A canvas of chafa's and the cells it was made for.
    struct Canvas {
        ChafaPtr<ChafaCanvas> canvas;
        int columns = 0;
        int rows = 0;
        CellSize cell;
    };

    // The canvas for `place` in cells of `cell` pixels; the one made before when it fits.
    void make_canvas(const CellRect& place, CellSize cell, Canvas& made) {
        if (made.canvas && made.columns == place.columns && made.rows == place.rows &&
            made.cell == cell)
            return;
        ChafaPtr<ChafaCanvasConfig> config(chafa_canvas_config_new());
        chafa_canvas_config_set_pixel_mode(config.get(), output.pixels);
        chafa_canvas_config_set_canvas_mode(config.get(), output.colours);
        chafa_canvas_config_set_geometry(config.get(), place.columns, place.rows);
        chafa_canvas_config_set_cell_geometry(config.get(), cell.width, cell.height);
        // Quadrants, halves, the full block and the blank: every terminal font has them.
        ChafaPtr<ChafaSymbolMap> symbols(chafa_symbol_map_new());
        chafa_symbol_map_add_by_tags(
            symbols.get(),
            static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_QUAD | CHAFA_SYMBOL_TAG_HALF |
                                         CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_SPACE));
        chafa_canvas_config_set_symbol_map(config.get(), symbols.get());
        made.canvas.reset(chafa_canvas_new(config.get()));
        made.columns = place.columns;
        made.rows = place.rows;
        made.cell = cell;
    }

    ChafaPtr<ChafaTermInfo> info;
    Output output;
    Canvas image_canvas;
    // The canvases of the pieces of a band of symbol rows: all pieces but the last, and the
    // last where it has fewer rows.
    Canvas band_canvas;
    Canvas tail_canvas;
    // Where the frames made so far placed the picture.
    CellRect canvas_place;
    std::vector<uint8_t> rgba;
    // The symbol rows the terminal shows, once the frames made so far are written, and the
    // blocks and palette they were made from.
    std::vector<std::string> shown_rows;
    std::vector<uint8_t> shown_blocks;
    Palette shown_palette{};

    // The piece of the frame being made.
    std::string frame;
};

TerminalFrames::TerminalFrames(const Environment& environment)
    : maker_(std::make_unique<Maker>(environment)) {}

TerminalFrames::~TerminalFrames() = default;

TerminalPixels TerminalFrames::pixels() const {
    switch (maker_->output.pixels) {
        case CHAFA_PIXEL_MODE_SIXELS:
            return TerminalPixels::Sixels;
        case CHAFA_PIXEL_MODE_KITTY:
            return TerminalPixels::Kitty;
        case CHAFA_PIXEL_MODE_ITERM2:
            return TerminalPixels::Iterm2;
        default:
            return TerminalPixels::Symbols;
    }
}

const std::string& TerminalFrames::make(const Picture& picture, const CellRect& place,
                                        CellSize cell, bool clear) {
    made_.clear();
    make(picture, place, cell, clear, [this](std::string_view piece) { made_ += piece; });
    return made_;
}

void TerminalFrames::make(const Picture& picture, const CellRect& place, CellSize cell, bool clear,
                          const std::function<void(std::string_view)>& write) {
    maker_->make_frame({picture, place, cell, clear}, write);
}

}  // namespace dayring
