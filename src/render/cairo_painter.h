// The layout painted with Cairo, its texts set by Pango in a Debian font (DejaVu Sans): a PNG
// of the layout's size in pixels, or a PDF whose texts stay text (selectable, and read back by
// pdftotext).
#pragma once

#include <string>

#include "platform/output_sink.h"
#include "render/layout.h"

namespace dayring::render {

// False and error set when Cairo fails or the sink refuses the bytes.
bool write_png(const Layout& layout, OutputSink& sink, std::string& error);
bool write_pdf(const Layout& layout, OutputSink& sink, std::string& error);

}  // namespace dayring::render
