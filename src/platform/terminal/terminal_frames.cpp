#include "platform/terminal/terminal_frames.h"

#include <chafa.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/terminal/picture_scaling.h"

namespace dayring {

namespace {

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
// can be started (a tight limit on the address space), it would wait for ever. Such a frame is
// made on the program's own thread instead.
void choose_chafa_threads() {
    static const gint usual = chafa_get_n_threads();
    pthread_t probe;
    const auto nothing = [](void*) -> void* { return nullptr; };
    if (::pthread_create(&probe, nullptr, nothing, nullptr) == 0) {
        ::pthread_join(probe, nullptr);
        chafa_set_n_threads(usual);
    } else {
        chafa_set_n_threads(1);
    }
}

// A picture, the place it is shown in and the size of a cell.
struct FrameJob {
    const Picture& picture;
    CellRect place;
    CellSize cell;
    bool clear;
};

}  // namespace

struct TerminalFrames::Maker {
    explicit Maker(char** environment) {
        info.reset(chafa_term_db_detect(chafa_term_db_get_default(), environment));
        output = best_output(info.get());
    }

    void make_frame(const FrameJob& job) {
        frame.assign(BeginFrame);
        const bool whole = job.clear || !(job.place == canvas_place);
        if (job.clear) {
            frame += black_background(output.colours);
            frame += ClearScreen;
        }
        if (job.clear && all_black(job.picture)) {
            // A freshly selected mode: the cleared screen is the picture.
            shown_rows.clear();
            canvas_place = {};
        } else if (job.place.columns > 0 && job.place.rows > 0) {
            const CellSize pixels = convert_picture(job);
            make_canvas(job);
            ChafaPtr<GString> printed;
            choose_chafa_threads();
            chafa_canvas_draw_all_pixels(canvas.get(), CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(),
                                         pixels.width, pixels.height, pixels.width * 4);
            printed.reset(chafa_canvas_print(canvas.get(), info.get()));
            if (output.pixels == CHAFA_PIXEL_MODE_KITTY) frame += DeleteKittyImages;
            append_rows(frame, job.place, std::string_view(printed->str, printed->len), whole);
        }
        frame += EndFrame;
    }

    static bool all_black(const Picture& picture) {
        const Rgb6 black{};
        const uint8_t first = picture.pixels[0];
        if ((*picture.palette)[first] != black) return false;
        const size_t count = size_t(picture.width) * size_t(picture.height);
        return std::all_of(picture.pixels.begin(), picture.pixels.begin() + count,
                           [first](uint8_t pixel) { return pixel == first; });
    }

    // The picture resized for the canvas and shown through its palette, as RGBA; gives the
    // size in pixels.
    CellSize convert_picture(const FrameJob& job) {
        const auto shown = shown_colours(*job.picture.palette);
        std::array<std::array<uint8_t, 4>, 256> colours{};
        for (size_t i = 0; i < colours.size(); ++i)
            colours[i] = {shown[i].red, shown[i].green, shown[i].blue, 255};
        const bool image = output.image();
        const int repeat = image ? 1 : SymbolCellPixels / BlocksPerCell;
        const CellSize grid =
            image ? CellSize{job.place.columns * image_cell(job).width,
                             job.place.rows * image_cell(job).height}
                  : CellSize{job.place.columns * BlocksPerCell, job.place.rows * BlocksPerCell};
        const std::vector<uint8_t> attributes =
            resample_brightest(job.picture, grid.width, grid.height);
        const CellSize pixels{grid.width * repeat, grid.height * repeat};
        const size_t line_bytes = size_t(pixels.width) * 4;
        rgba.resize(line_bytes * size_t(pixels.height));
        uint8_t* to = rgba.data();
        for (int y = 0; y < grid.height; ++y) {
            const uint8_t* row = attributes.data() + size_t(y) * size_t(grid.width);
            uint8_t* const line = to;
            for (int x = 0; x < grid.width; ++x)
                for (int i = 0; i < repeat; ++i, to += 4)
                    std::memcpy(to, colours[row[x]].data(), 4);
            for (int i = 1; i < repeat; ++i, to += line_bytes) std::memcpy(to, line, line_bytes);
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

    void make_canvas(const FrameJob& job) {
        const CellSize cell = image_cell(job);
        const bool same_canvas = canvas && job.place.columns == canvas_place.columns &&
                                 job.place.rows == canvas_place.rows && cell == canvas_cell;
        canvas_place = job.place;
        if (same_canvas) return;
        ChafaPtr<ChafaCanvasConfig> config(chafa_canvas_config_new());
        chafa_canvas_config_set_pixel_mode(config.get(), output.pixels);
        chafa_canvas_config_set_canvas_mode(config.get(), output.colours);
        chafa_canvas_config_set_geometry(config.get(), job.place.columns, job.place.rows);
        chafa_canvas_config_set_cell_geometry(config.get(), cell.width, cell.height);
        // Quadrants, halves, the full block and the blank: every terminal font has them.
        ChafaPtr<ChafaSymbolMap> symbols(chafa_symbol_map_new());
        chafa_symbol_map_add_by_tags(
            symbols.get(),
            static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_QUAD | CHAFA_SYMBOL_TAG_HALF |
                                         CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_SPACE));
        chafa_canvas_config_set_symbol_map(config.get(), symbols.get());
        canvas.reset(chafa_canvas_new(config.get()));
        canvas_cell = cell;
    }

    // Symbols come as rows ended by line feeds; each row is placed by cursor position instead,
    // so the picture can stand anywhere, and a row the terminal already shows is left alone
    // (while drawing, most of them). An image is one piece placed at its top left.
    void append_rows(std::string& frame, const CellRect& place, std::string_view printed,
                     bool whole) {
        if (output.image()) {
            append_cursor_to(frame, place.row, place.column);
            frame += printed;
            return;
        }
        if (whole) shown_rows.clear();
        shown_rows.resize(static_cast<size_t>(place.rows));
        for (size_t row = 0; row < shown_rows.size() && !printed.empty(); ++row) {
            const size_t end = printed.find('\n');
            const std::string_view text = printed.substr(0, end);
            printed.remove_prefix(end == std::string_view::npos ? printed.size() : end + 1);
            if (text == shown_rows[row]) continue;
            append_cursor_to(frame, place.row + static_cast<int>(row), place.column);
            frame += ResetColours;  // each row sets its own colours from plain text
            frame += text;
            shown_rows[row].assign(text);
        }
    }

    ChafaPtr<ChafaTermInfo> info;
    Output output;
    ChafaPtr<ChafaCanvas> canvas;
    CellRect canvas_place;
    CellSize canvas_cell;
    std::vector<uint8_t> rgba;
    // The symbol rows the terminal shows, once the frames made so far are written.
    std::vector<std::string> shown_rows;

    // The frame last made.
    std::string frame;
};

TerminalFrames::TerminalFrames(char** environment) : maker_(std::make_unique<Maker>(environment)) {}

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
    maker_->make_frame({picture, place, cell, clear});
    return maker_->frame;
}

}  // namespace dayring
