#include "platform/terminal/terminal_geometry.h"

#include <gtest/gtest.h>

namespace dayring {
namespace {

TEST(TerminalGeometry, PictureTakesTheLargest4To3BlockOfCellsCentred) {
    struct Case {
        int columns;
        int rows;
        CellSize cell;
        CellRect expected;
    };
    const Case cases[] = {
        {80, 24, {8, 16}, {8, 0, 64, 24}},     // 512 x 384 pixels, bands left and right
        {80, 60, {8, 16}, {0, 15, 80, 30}},    // 640 x 480 pixels, bands above and below
        {120, 40, {8, 16}, {6, 0, 107, 40}},   // 856 x 640: the nearest whole cells
        {120, 40, {10, 20}, {6, 0, 107, 40}},  // same cell shape, same block
        {100, 50, {10, 10}, {16, 0, 67, 50}},  // square cells need fewer columns
        {40, 100, {8, 16}, {0, 42, 40, 15}},   // a tall, narrow terminal
        {200, 60, {9, 18}, {20, 0, 160, 60}},  // 1440 x 1080 exactly
        {1, 1, {8, 16}, {0, 0, 1, 1}},         // never less than one cell
        {0, 24, {8, 16}, {}},                  // no cells, no picture
        {80, 0, {8, 16}, {}},
        {80, 24, {0, 0}, {8, 0, 64, 24}},  // no cell size: the usual 8 x 16
    };
    for (const auto& c : cases)
        EXPECT_EQ(fit_picture(c.columns, c.rows, c.cell), c.expected)
            << c.columns << "x" << c.rows << " cells of " << c.cell.width << "x" << c.cell.height;
}

TEST(TerminalGeometry, CellSizeComesFromTheReportedPixelsOrIsTheUsualShape) {
    EXPECT_EQ(cell_size(80, 24, 640, 384), (CellSize{8, 16}));
    EXPECT_EQ(cell_size(100, 50, 1000, 1000), (CellSize{10, 20}));
    EXPECT_EQ(cell_size(80, 24, 645, 390), (CellSize{8, 16}));  // padding is not a cell
    EXPECT_EQ(cell_size(80, 24, 0, 0), (CellSize{8, 16}));      // nothing reported
    EXPECT_EQ(cell_size(80, 24, 640, 0), (CellSize{8, 16}));
    EXPECT_EQ(cell_size(80, 24, 80, 24), (CellSize{8, 16}));  // one pixel per cell: nonsense
    EXPECT_EQ(cell_size(0, 0, 640, 384), (CellSize{8, 16}));
}

}  // namespace
}  // namespace dayring
