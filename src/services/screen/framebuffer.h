// The screen's pixels: one attribute byte per pixel, row by row. put_pixel and put_run are the
// only ways drawing writes them; callers pass only positions inside the picture.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace dayring {

class Framebuffer {
  public:
    // Every pixel becomes attribute 0.
    void resize(int width, int height) {
        width_ = width;
        height_ = height;
        pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    }
    void release() {
        width_ = height_ = 0;
        pixels_.clear();
        pixels_.shrink_to_fit();
    }

    int width() const { return width_; }
    int height() const { return height_; }
    uint8_t at(int x, int y) const { return pixels_[index(x, y)]; }
    std::span<const uint8_t> pixels() const { return pixels_; }

    void put_pixel(int x, int y, uint8_t attribute) { pixels_[index(x, y)] = attribute; }
    // count pixels from (x, y) to the right.
    void put_run(int x, int y, int count, uint8_t attribute) {
        std::memset(pixels_.data() + index(x, y), attribute, static_cast<size_t>(count));
    }
    void fill(uint8_t attribute) { std::memset(pixels_.data(), attribute, pixels_.size()); }
    // Rows top + by .. top + count - 1 move up by `by` rows; the `by` rows freed at the bottom
    // of the band become attribute 0. Console text scrolls this way.
    void scroll_band_up(int top, int count, int by) {
        const size_t row = static_cast<size_t>(width_);
        std::memmove(pixels_.data() + top * row, pixels_.data() + (top + by) * row,
                     (count - by) * row);
        std::memset(pixels_.data() + (top + count - by) * row, 0, by * row);
    }

  private:
    size_t index(int x, int y) const {
        return static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
    }

    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> pixels_;
};

}  // namespace dayring
