#include "platform/terminal/picture_scaling.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace dayring {

namespace {

// The first source index of each target index, and one past the last, for n_from source
// pixels over n_to target pixels: every target covers at least one source pixel.
std::vector<int> spans(int n_from, int n_to) {
    std::vector<int> starts(static_cast<size_t>(n_to) + 1);
    for (int i = 0; i <= n_to; ++i)
        starts[static_cast<size_t>(i)] = static_cast<int>(int64_t{i} * n_from / n_to);
    return starts;
}

int span_end(const std::vector<int>& starts, size_t i) {
    return std::max(starts[i + 1], starts[i] + 1);
}

}  // namespace

std::vector<uint8_t> resample_brightest(const Picture& picture, int width, int height) {
    // Brightness as the eye sees it (ITU-R BT.709 weights), from the colours shown.
    const auto shown = shown_colours(*picture.palette);
    std::array<uint32_t, 256> brightness{};
    for (size_t i = 0; i < brightness.size(); ++i)
        brightness[i] = 2126u * shown[i].red + 7152u * shown[i].green + 722u * shown[i].blue;
    const std::vector<int> columns = spans(picture.width, width);
    const std::vector<int> rows = spans(picture.height, height);
    std::vector<uint8_t> resampled(size_t(width) * size_t(height));
    uint8_t* to = resampled.data();
    for (size_t y = 0; y < size_t(height); ++y) {
        const int row_end = span_end(rows, y);
        for (size_t x = 0; x < size_t(width); ++x) {
            const int column_end = span_end(columns, x);
            uint8_t best =
                picture.pixels[size_t(rows[y]) * size_t(picture.width) + size_t(columns[x])];
            for (int sy = rows[y]; sy < row_end; ++sy) {
                const uint8_t* line = picture.pixels.data() + size_t(sy) * size_t(picture.width);
                for (int sx = columns[x]; sx < column_end; ++sx)
                    if (brightness[line[sx]] > brightness[best]) best = line[sx];
            }
            *to++ = best;
        }
    }
    return resampled;
}

}  // namespace dayring
