// Where the picture goes in the terminal: a block of character cells that shows it at 4:3, like
// a monitor of the time, as large as the terminal allows, centred.
#pragma once

namespace dayring {

// The pixel size of one character cell.
struct CellSize {
    int width = 0;
    int height = 0;
    bool operator==(const CellSize&) const = default;
};

// A block of character cells; column and row count from 0 at the top left.
struct CellRect {
    int column = 0;
    int row = 0;
    int columns = 0;
    int rows = 0;
    bool operator==(const CellRect&) const = default;
};

// The cell size a terminal of `columns` x `rows` cells reports through its pixel size
// (0 when it reports none); unknown or implausible sizes give 8 x 16, the usual shape.
CellSize cell_size(int columns, int rows, int pixel_width, int pixel_height);

// The largest block of whole cells in a terminal of `columns` x `rows` whose pixels, at the
// given cell size, are nearest to 4:3, centred; empty when the terminal has no cells.
CellRect fit_picture(int columns, int rows, CellSize cell);

}  // namespace dayring
