#include "render/html_page.h"

#include "render/svg_writer.h"

namespace dayring::render {

std::string html_page(const Layout& layout, const Summary&, const PageOptions&) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>dayring</title></head>"
           "<body>\n" +
           svg_element(layout) + "</body></html>\n";
}

}  // namespace dayring::render
