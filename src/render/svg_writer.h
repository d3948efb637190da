// The layout as an SVG document: shapes as paths and circles, every text a <text> element, so
// that the words can be selected, searched and read back. The HTML page embeds the same
// document; the classes and data attributes are what its script finds the dials, the rules'
// marks and the legend's entries by.
#pragma once

#include <string>

#include "render/layout.h"

namespace dayring::render {

// The <svg> element alone (for a page), or a whole file with the XML declaration.
std::string svg_element(const Layout& layout);
std::string svg_document(const Layout& layout);

// A coordinate to a tenth of a unit, as the documents write it: finer than any screen shows,
// and short ("12.5", "12" for 12.0, "0" for -0.0).
void append_tenths(std::string& out, double value);

// Text with &, <, >, " and ' escaped, for XML and HTML.
std::string escaped(std::string_view text);

}  // namespace dayring::render
