#include "render/cairo_painter.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <png.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <csetjmp>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/processors.h"

namespace dayring::render {

namespace {

// A PDF page in points: the layout's units halved, so that the default width is a page of about
// A3 landscape.
constexpr double PdfScale = 0.5;
constexpr const char* FontFamily = "DejaVu Sans";
// zlib's level for the PNG: fast, and a picture of flat colours compresses well anyway.
constexpr int PngCompression = 2;
// Threads that paint a PNG's dials at most: each more keeps fonts and caches of its own.
constexpr size_t MostPainters = 8;

void set_colour(cairo_t* cairo, Colour colour) {
    cairo_set_source_rgb(cairo, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0);
}

// Whether a label may put a pixel in the rows from top to bottom: its glyphs lie within twice
// its size of its baseline.
bool may_reach(const Label& label, int top, int bottom) {
    return !label.text.empty() && label.at.y + 2 * label.size >= top &&
           label.at.y - 2 * label.size <= bottom;
}

class Painter {
  public:
    explicit Painter(cairo_t* cairo) : cairo_(cairo), layout_(pango_cairo_create_layout(cairo)) {
        font_ = pango_font_description_new();
        pango_font_description_set_family(font_, FontFamily);
    }
    ~Painter() {
        pango_font_description_free(font_);
        g_object_unref(layout_);
    }
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    void paint(const Layout& layout) {
        paint_page(layout);
        for (const Dial& dial : layout.dials) paint_dial(layout, dial);
    }

    // What of everything but the dials may reach the rows from top to bottom, over the
    // background.
    void paint_page_part(const Layout& layout, int top, int bottom) {
        set_colour(cairo_, layout.background);
        cairo_paint(cairo_);
        for (const Label& label : layout.header)
            if (may_reach(label, top, bottom)) text(label);
        for (const LegendEntry& entry : layout.legend) {
            if (entry.swatch.top <= bottom && entry.swatch.top + entry.swatch.height >= top) {
                set_colour(cairo_, entry.colour);
                cairo_rectangle(cairo_, entry.swatch.left, entry.swatch.top, entry.swatch.width,
                                entry.swatch.height);
                cairo_fill(cairo_);
            }
            if (may_reach(entry.text, top, bottom)) text(entry.text);
        }
        for (const Label& label : layout.weekdays)
            if (may_reach(label, top, bottom)) text(label);
    }

    // Everything but the dials.
    void paint_page(const Layout& layout) {
        paint_page_part(layout, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    }

    void paint_dial(const Layout& layout, const Dial& dial) {
        text(dial.title);
        text(dial.subtitle);
        const Colour ring = dial.records ? layout.ring : layout.faint;
        set_colour(cairo_, ring);
        cairo_set_line_width(cairo_, 1);
        cairo_new_path(cairo_);
        cairo_arc(cairo_, dial.centre.x, dial.centre.y, dial.radius, 0, 2 * M_PI);
        cairo_stroke(cairo_);
        segments(dial.hour_ticks);
        cairo_stroke(cairo_);
        for (const Label& hour : dial.hours) text(hour);
        // The spokes are many thin lines: the fast smoothing draws them at half the cost, and at
        // a spoke's width no eye tells the two apart.
        cairo_save(cairo_);
        cairo_set_antialias(cairo_, CAIRO_ANTIALIAS_FAST);
        for (const RuleMarks& marks : dial.marks) {
            set_colour(cairo_, marks.colour);
            if (!marks.segments.empty()) {
                cairo_set_line_width(cairo_, dial.stroke);
                cairo_set_line_cap(cairo_, CAIRO_LINE_CAP_BUTT);
                segments(marks.segments);
                cairo_stroke(cairo_);
            }
            for (const SpokePoint& dot : marks.dots) {
                cairo_new_sub_path(cairo_);
                cairo_arc(cairo_, dot.x, dot.y, dial.dot_radius, 0, 2 * M_PI);
            }
            if (!marks.dots.empty()) cairo_fill(cairo_);
        }
        cairo_restore(cairo_);
        if (dial.busiest) {
            set_colour(cairo_, layout.text);
            cairo_new_path(cairo_);
            cairo_arc(cairo_, dial.busiest->mark.x, dial.busiest->mark.y, dial.stroke * 1.5 + 1.5,
                      0, 2 * M_PI);
            cairo_fill(cairo_);
            text(dial.busiest->label);
        }
    }

    void segments(const std::vector<Segment>& segments) {
        cairo_new_path(cairo_);
        for (const Segment& segment : segments) {
            cairo_move_to(cairo_, segment.outer.x, segment.outer.y);
            cairo_line_to(cairo_, segment.inner.x, segment.inner.y);
        }
    }

    void text(const Label& label) {
        if (label.text.empty()) return;
        pango_font_description_set_absolute_size(font_, label.size * PANGO_SCALE);
        pango_font_description_set_weight(font_,
                                          label.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_layout_set_font_description(layout_, font_);
        const std::string valid = valid_utf8(label.text);
        pango_layout_set_text(layout_, valid.c_str(), static_cast<int>(valid.size()));
        int width = 0, height = 0;
        pango_layout_get_size(layout_, &width, &height);
        const double baseline = pango_layout_get_baseline(layout_) / double(PANGO_SCALE);
        double x = label.at.x;
        if (label.anchor == Anchor::Middle) x -= width / double(PANGO_SCALE) / 2;
        if (label.anchor == Anchor::End) x -= width / double(PANGO_SCALE);
        set_colour(cairo_, label.colour);
        cairo_move_to(cairo_, x, label.at.y - baseline);
        pango_cairo_show_layout(cairo_, layout_);
        cairo_new_path(cairo_);
    }

    cairo_t* cairo_;
    PangoLayout* layout_;
    PangoFontDescription* font_;
};

struct SinkWriter {
    OutputSink& sink;
    bool failed = false;
};

cairo_status_t write_to_sink(void* closure, const unsigned char* data, unsigned int length) {
    auto* writer = static_cast<SinkWriter*>(closure);
    if (!writer->sink.write(reinterpret_cast<const char*>(data), length)) {
        writer->failed = true;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

bool finished(cairo_status_t status, const SinkWriter& writer, std::string& error) {
    if (writer.failed) {
        error = "the picture could not be written";
        return false;
    }
    if (status != CAIRO_STATUS_SUCCESS) {
        error = cairo_status_to_string(status);
        return false;
    }
    return true;
}

}  // namespace

void png_write(png_structp png, png_bytep data, size_t length) {
    auto* writer = static_cast<SinkWriter*>(png_get_io_ptr(png));
    if (!writer->failed && !writer->sink.write(reinterpret_cast<const char*>(data), length))
        writer->failed = true;
}
void png_flush(png_structp) {}
[[noreturn]] void png_failed(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    png_longjmp(png, 1);
}

namespace {

// A PNG written row by row as its bands are painted. Cairo's own writer compresses harder than a
// picture of flat colours gains from, at several times the cost: the fast level comes within a
// few per cent. Rows are not filtered: runs of one colour compress better as they are, and
// trying each filter on every row took three times as long as the rest of the encoding.
class PngRows {
  public:
    PngRows(OutputSink& sink, std::string& error) : writer_{sink}, error_(error) {}
    ~PngRows() {
        if (png_) png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
    }
    PngRows(const PngRows&) = delete;
    PngRows& operator=(const PngRows&) = delete;

    bool start(int width, int height) {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error_, png_failed, nullptr);
        if (!png_) return out_of_memory();
        info_ = png_create_info_struct(png_);
        if (!info_ || setjmp(png_jmpbuf(png_))) return out_of_memory();
        png_set_write_fn(png_, &writer_, png_write, png_flush);
        png_set_compression_level(png_, PngCompression);
        png_set_filter(png_, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_IHDR(png_, info_, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                     8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png_, info_);
        // Cairo's pixels are 32-bit words 0xXXRRGGBB in the machine's order.
        if constexpr (std::endian::native == std::endian::little) {
            png_set_bgr(png_);
            png_set_filler(png_, 0, PNG_FILLER_AFTER);
        } else {
            png_set_filler(png_, 0, PNG_FILLER_BEFORE);
        }
        return true;
    }
    // The next rows, from a surface of the picture's width.
    bool write(cairo_surface_t* surface) {
        if (setjmp(png_jmpbuf(png_))) return out_of_memory();
        cairo_surface_flush(surface);
        const int height = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        unsigned char* pixels = cairo_image_surface_get_data(surface);
        for (int y = 0; y < height; ++y)
            png_write_row(png_, pixels + static_cast<size_t>(y) * stride);
        return !writer_.failed;
    }
    bool finish() {
        if (setjmp(png_jmpbuf(png_))) return out_of_memory();
        png_write_end(png_, nullptr);
        if (writer_.failed) error_ = "the picture could not be written";
        return !writer_.failed;
    }

  private:
    bool out_of_memory() {
        if (error_.empty()) error_ = "out of memory";
        return false;
    }
    SinkWriter writer_;
    std::string& error_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// The whole pixel rows a dial's cell keeps to (so that no two cells share a pixel).
struct CellPixels {
    int left, top, right, bottom;
    bool empty() const { return right <= left || bottom <= top; }
};
CellPixels cell_pixels(const Dial& dial, int width, int height) {
    return {std::max(0, static_cast<int>(std::ceil(dial.cell.left))),
            std::max(0, static_cast<int>(std::ceil(dial.cell.top))),
            std::min(width, static_cast<int>(std::floor(dial.cell.left + dial.cell.width))),
            std::min(height, static_cast<int>(std::floor(dial.cell.top + dial.cell.height)))};
}

// Rows of the picture painted and encoded one after another, so that the whole picture is never
// held at once: each row of dials is a band, and so is each stretch of rows between them.
struct Band {
    int top = 0;
    int bottom = 0;
    std::vector<size_t> dials;
};

std::vector<Band> bands_of(const Layout& layout, int width, int height) {
    std::vector<std::pair<CellPixels, size_t>> cells;
    for (size_t index = 0; index < layout.dials.size(); ++index) {
        const CellPixels cell = cell_pixels(layout.dials[index], width, height);
        if (!cell.empty()) cells.emplace_back(cell, index);
    }
    std::sort(cells.begin(), cells.end(),
              [](const auto& a, const auto& b) { return a.first.top < b.first.top; });
    std::vector<Band> bands;
    int at = 0;
    for (const auto& [cell, index] : cells) {
        if (!bands.empty() && !bands.back().dials.empty() && cell.top < bands.back().bottom) {
            bands.back().bottom = std::max(bands.back().bottom, cell.bottom);
            bands.back().dials.push_back(index);
            at = bands.back().bottom;
            continue;
        }
        if (cell.top > at) bands.push_back(Band{at, cell.top, {}});
        bands.push_back(Band{cell.top, cell.bottom, {index}});
        at = cell.bottom;
    }
    if (at < height) bands.push_back(Band{at, height, {}});
    return bands;
}

// The page's part of a band, on the band's surface: the background, and what of the page may
// reach it.
cairo_status_t paint_page_part(const Layout& layout, const Band& band, cairo_surface_t* surface) {
    cairo_t* cairo = cairo_create(surface);
    cairo_translate(cairo, 0, -band.top);
    {
        Painter painter(cairo);
        painter.paint_page_part(layout, band.top, band.bottom);
    }
    const cairo_status_t status = cairo_status(cairo);
    cairo_destroy(cairo);
    cairo_surface_flush(surface);
    return status;
}

// A dial over the page's part of its band, on a surface of its own over the pixels of its cell,
// so that no two dials write the same memory.
cairo_status_t paint_dial(const Layout& layout, const Dial& dial, const Band& band,
                          cairo_surface_t* surface, int height) {
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int width = cairo_image_surface_get_width(surface);
    const CellPixels pixel = cell_pixels(dial, width, height);
    cairo_surface_t* cell = cairo_image_surface_create_for_data(
        pixels + static_cast<size_t>(pixel.top - band.top) * stride +
            static_cast<size_t>(pixel.left) * 4,
        CAIRO_FORMAT_RGB24, pixel.right - pixel.left, pixel.bottom - pixel.top, stride);
    cairo_t* cairo = cairo_create(cell);
    cairo_translate(cairo, -pixel.left, -pixel.top);
    {
        Painter painter(cairo);
        painter.paint_dial(layout, dial);
    }
    const cairo_status_t status = cairo_status(cairo);
    cairo_destroy(cairo);
    cairo_surface_finish(cell);
    cairo_surface_destroy(cell);
    return status;
}

// The bands painted on several threads at once, a few ahead of the one being encoded: each
// band's page part first, then its dials, any thread taking the earliest work there is. A band
// is the same however the threads run: its dials keep to their own pixels.
class BandPainting {
  public:
    // The bytes of the bands painted and not yet encoded, at most (a row of dials takes about
    // two mebibytes at the default width, the header more); a band larger is painted alone.
    static constexpr size_t Ahead = 12 << 20;

    BandPainting(const Layout& layout, const std::vector<Band>& bands, int width, int height)
        : layout_(layout), bands_(bands), width_(width), height_(height), states_(bands.size()) {
        size_t dials = 0;
        for (const Band& band : bands) dials += band.dials.size();
        const size_t threads =
            std::min<size_t>({std::max(1u, usable_processors()), MostPainters, dials + 1});
        for (size_t t = 0; t < threads; ++t) painters_.emplace_back([this] { work(); });
    }
    ~BandPainting() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            changed_.notify_all();
        }
        for (std::thread& painter : painters_) painter.join();
        for (State& state : states_)
            if (state.surface) cairo_surface_destroy(state.surface);
    }
    BandPainting(const BandPainting&) = delete;
    BandPainting& operator=(const BandPainting&) = delete;

    // Band index painted whole, and what became of it; the surface is the caller's until
    // done(index).
    cairo_status_t wait(size_t index, cairo_surface_t*& surface) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return states_[index].finished(); });
        State& state = states_[index];
        surface = state.surface;
        if (state.status == CAIRO_STATUS_SUCCESS) cairo_surface_mark_dirty(surface);
        return state.status;
    }
    // Band index is encoded: its memory serves a band to come.
    void done(size_t index) {
        std::lock_guard lock(mutex_);
        State& state = states_[index];
        if (state.surface) cairo_surface_destroy(state.surface);
        state.surface = nullptr;
        held_ -= bytes_of(index);
        released_ = index + 1;
        changed_.notify_all();
    }

  private:
    struct State {
        cairo_surface_t* surface = nullptr;
        cairo_status_t status = CAIRO_STATUS_SUCCESS;
        bool page_done = false;
        size_t dials_left = 0;
        bool finished() const { return page_done && dials_left == 0; }
    };
    struct Job {
        size_t band;
        size_t dial;  // its position among the band's
    };

    size_t bytes_of(size_t band) const {
        return static_cast<size_t>(width_) * 4 *
               static_cast<size_t>(bands_[band].bottom - bands_[band].top);
    }
    // Whether the next band may be painted: its surface fits beside those still held.
    bool may_start() const {
        return started_ < bands_.size() &&
               (started_ == released_ || held_ + bytes_of(started_) <= Ahead);
    }

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stopped_ || !jobs_.empty() || may_start(); });
            if (stopped_) return;
            if (!jobs_.empty()) {
                // The earliest band's first: the encoding waits for it.
                const auto earliest =
                    std::min_element(jobs_.begin(), jobs_.end(), [](const Job& a, const Job& b) {
                        return a.band < b.band || (a.band == b.band && a.dial < b.dial);
                    });
                const Job job = *earliest;
                jobs_.erase(earliest);
                State& state = states_[job.band];
                lock.unlock();
                const Band& band = bands_[job.band];
                const cairo_status_t status = paint_dial(
                    layout_, layout_.dials[band.dials[job.dial]], band, state.surface, height_);
                lock.lock();
                if (status != CAIRO_STATUS_SUCCESS) state.status = status;
                if (--state.dials_left == 0) changed_.notify_all();
                continue;
            }
            const size_t index = started_++;
            held_ += bytes_of(index);
            State& state = states_[index];
            lock.unlock();
            const Band& band = bands_[index];
            cairo_surface_t* surface =
                cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, band.bottom - band.top);
            cairo_status_t status = cairo_surface_status(surface);
            if (status == CAIRO_STATUS_SUCCESS) status = paint_page_part(layout_, band, surface);
            lock.lock();
            state.surface = surface;
            state.status = status;
            state.page_done = true;
            if (status == CAIRO_STATUS_SUCCESS) {
                state.dials_left = band.dials.size();
                for (size_t dial = 0; dial < band.dials.size(); ++dial)
                    jobs_.push_back({index, dial});
            }
            changed_.notify_all();
        }
    }

    const Layout& layout_;
    const std::vector<Band>& bands_;
    const int width_;
    const int height_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<State> states_;
    std::vector<Job> jobs_;  // dials whose band's page part is painted
    size_t started_ = 0;     // bands whose page part has been taken
    size_t released_ = 0;    // bands encoded
    size_t held_ = 0;        // the bytes of the bands taken and not yet encoded
    bool stopped_ = false;
    std::vector<std::thread> painters_;
};

}  // namespace

// The bands are painted ahead while those before them are encoded.
bool write_png(const Layout& layout, OutputSink& sink, std::string& error) {
    const int width = static_cast<int>(std::ceil(layout.width));
    const int height = static_cast<int>(std::ceil(layout.height));
    const std::vector<Band> bands = bands_of(layout, width, height);
    PngRows rows(sink, error);
    if (!rows.start(width, height)) return false;
    BandPainting painting(layout, bands, width, height);
    for (size_t index = 0; index < bands.size(); ++index) {
        cairo_surface_t* surface = nullptr;
        const cairo_status_t status = painting.wait(index, surface);
        if (status != CAIRO_STATUS_SUCCESS) {
            error = cairo_status_to_string(status);
            return false;
        }
        if (!rows.write(surface)) return false;
        painting.done(index);
    }
    return rows.finish();
}

bool write_pdf(const Layout& layout, OutputSink& sink, std::string& error) {
    SinkWriter writer{sink};
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
        write_to_sink, &writer, layout.width * PdfScale, layout.height * PdfScale);
    cairo_t* cairo = cairo_create(surface);
    cairo_scale(cairo, PdfScale, PdfScale);
    {
        Painter painter(cairo);
        painter.paint(layout);
    }
    cairo_show_page(cairo);
    cairo_status_t status = cairo_status(cairo);
    cairo_destroy(cairo);
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    return finished(status, writer, error);
}

}  // namespace dayring::render
