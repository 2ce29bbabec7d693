/*
 * Checks the checkerboard by reading single pixels back as alpha values. One test asks for the
 * tile directly at several scales; the other paints a 40 by 40 item into a transparent image,
 * where the rounded corners and the cut last cells also count.
 */
#include "app/Detail/CheckerboardPattern.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace korvanta::app {
namespace {

TEST(CheckerboardPattern, TheTileLightensTheCellsWhoseRowPlusColumnIsEven) {
    struct Row {
        double scale;
        int pixels;
    };
    // Zero, negative and NaN scales are expected to give the same 12 pixel tile as scale 1.
    const Row rows[] = {{1, 12}, {2, 24}, {3, 36}, {0, 12}, {-2, 12}, {std::numeric_limits<double>::quiet_NaN(), 12}};
    for (const Row& row : rows) {
        const QPixmap tile = CheckerboardPattern::tile(row.scale);
        ASSERT_EQ(tile.width(), row.pixels) << row.scale;
        ASSERT_EQ(tile.height(), row.pixels) << row.scale;
        EXPECT_NEAR(tile.devicePixelRatio() * 12, row.pixels, 1e-9) << row.scale;
        const QImage image = tile.toImage();
        // The tile is two cells by two, so these land mid-cell: at 24 pixels, 6 and 18 in cells 12
        // wide.
        const int quarter = row.pixels / 4;
        const int threeQuarters = row.pixels * 3 / 4;
        EXPECT_EQ(qAlpha(image.pixel(quarter, quarter)), 13) << row.scale;
        EXPECT_EQ(qAlpha(image.pixel(threeQuarters, threeQuarters)), 13) << row.scale;
        EXPECT_EQ(qAlpha(image.pixel(threeQuarters, quarter)), 0) << row.scale;
        EXPECT_EQ(qAlpha(image.pixel(quarter, threeQuarters)), 0) << row.scale;
    }
}

TEST(CheckerboardPattern, PaintsCellsFromTheTopLeftInsideItsRoundedCorners) {
    CheckerboardPattern board;
    board.setWidth(40);
    board.setHeight(40);
    board.setRadius(8);
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    board.paint(&painter);
    painter.end();
    // Outside the rounded corner: nothing.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(39, 39)), 0);
    // A lighter cell (row + column even), a plain one, and the last, cut cell (row 6, column 6).
    const int lighter = qAlpha(image.pixel(9, 9));
    // Cells are 6 wide here, so x 9, y 3 is column 1, row 0: an odd sum.
    const int plain = qAlpha(image.pixel(9, 3));
    EXPECT_GT(lighter, plain);
    EXPECT_NEAR(plain, 26, 1);
    EXPECT_EQ(qAlpha(image.pixel(15, 3)), lighter);
    EXPECT_EQ(qAlpha(image.pixel(36, 36)), lighter);
    EXPECT_EQ(qAlpha(image.pixel(36, 33)), plain);
    EXPECT_EQ(qAlpha(image.pixel(30, 33)), lighter);
}

} // namespace
} // namespace korvanta::app
