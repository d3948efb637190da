// Work on independent items spread over a few threads at once: the dials of a layout, of an SVG
// document and of a page's data are each made apart from the others.
#pragma once

#include <cstddef>
#include <functional>

namespace dayring::render {

// work(0) to work(count - 1), on at most `most` threads at once (this one among them); what
// one of them throws is thrown here, once every thread has ended.
void on_threads(size_t count, size_t most, const std::function<void(size_t)>& work);

}  // namespace dayring::render
