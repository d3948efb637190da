#include "platform/terminal/terminal_geometry.h"

#include <algorithm>
#include <cstdint>

namespace dayring {

namespace {

constexpr CellSize DefaultCell{8, 16};

// numerator / denominator, both positive, rounded to the nearest whole number.
int64_t rounded_quotient(int64_t numerator, int64_t denominator) {
    return (2 * numerator + denominator) / (2 * denominator);
}

}  // namespace

CellSize cell_size(int columns, int rows, int pixel_width, int pixel_height) {
    if (columns <= 0 || rows <= 0 || pixel_width <= 0 || pixel_height <= 0) return DefaultCell;
    const CellSize reported{pixel_width / columns, pixel_height / rows};
    // A cell of a pixel or two is a terminal that reports nonsense, not a real font.
    if (reported.width < 2 || reported.height < 2) return DefaultCell;
    return reported;
}

CellRect fit_picture(int columns, int rows, CellSize cell) {
    if (columns <= 0 || rows <= 0) return {};
    if (cell.width <= 0 || cell.height <= 0) cell = DefaultCell;
    const int64_t area_width = int64_t{columns} * cell.width;
    const int64_t area_height = int64_t{rows} * cell.height;
    int64_t width = columns;
    int64_t height = rows;
    if (area_width * 3 <= area_height * 4) {
        // Narrow terminal: the full width, bands above and below.
        height = std::clamp<int64_t>(rounded_quotient(area_width * 3, 4 * int64_t{cell.height}), 1,
                                     rows);
    } else {
        // Wide terminal: the full height, bands left and right.
        width = std::clamp<int64_t>(rounded_quotient(area_height * 4, 3 * int64_t{cell.width}), 1,
                                    columns);
    }
    return {static_cast<int>((columns - width) / 2), static_cast<int>((rows - height) / 2),
            static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace dayring
