#include "render/cairo_painter.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <memory>

namespace dayring::render {

namespace {

// A PDF page in points: the layout's units halved, so that the default width is a page of about
// A3 landscape.
constexpr double PdfScale = 0.5;
constexpr const char* FontFamily = "DejaVu Sans";

void set_colour(cairo_t* cairo, Colour colour) {
    cairo_set_source_rgb(cairo, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0);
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
        set_colour(cairo_, layout.background);
        cairo_paint(cairo_);
        for (const Label& label : layout.header) text(label);
        for (const LegendEntry& entry : layout.legend) {
            set_colour(cairo_, entry.colour);
            cairo_rectangle(cairo_, entry.swatch.left, entry.swatch.top, entry.swatch.width,
                            entry.swatch.height);
            cairo_fill(cairo_);
            text(entry.text);
        }
        for (const Label& label : layout.weekdays) text(label);
        for (const Dial& dial : layout.dials) paint_dial(layout, dial);
    }

  private:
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
        for (const RuleMarks& marks : dial.marks) {
            set_colour(cairo_, marks.colour);
            if (!marks.segments.empty()) {
                cairo_set_line_width(cairo_, dial.stroke);
                cairo_set_line_cap(cairo_, CAIRO_LINE_CAP_BUTT);
                segments(marks.segments);
                cairo_stroke(cairo_);
            }
            for (const Point& dot : marks.dots) {
                cairo_new_sub_path(cairo_);
                cairo_arc(cairo_, dot.x, dot.y, dial.dot_radius, 0, 2 * M_PI);
            }
            if (!marks.dots.empty()) cairo_fill(cairo_);
        }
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

bool write_png(const Layout& layout, OutputSink& sink, std::string& error) {
    const int width = static_cast<int>(std::ceil(layout.width));
    const int height = static_cast<int>(std::ceil(layout.height));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cairo = cairo_create(surface);
    {
        Painter painter(cairo);
        painter.paint(layout);
    }
    cairo_status_t status = cairo_status(cairo);
    cairo_destroy(cairo);
    SinkWriter writer{sink};
    if (status == CAIRO_STATUS_SUCCESS)
        status = cairo_surface_write_to_png_stream(surface, write_to_sink, &writer);
    cairo_surface_destroy(surface);
    return finished(status, writer, error);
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
