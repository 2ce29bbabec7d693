#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "app/Drive/PerfGeometry.hpp"
#include "app/Library/CellGeometry.hpp"
#include "app/Library/GridSpot.hpp"
#include "app/Library/GridMetrics.hpp"
#include "app/Project/GridLayout.hpp"

using namespace korvanta::app;

namespace {

// The thumbnail rule written out on its own: inset p = cell × 0.13 rounded half away from zero,
// capped at 24; the side is the cell less both insets, 23 less with names, at least 40; centred
// across the cell, p below its top.
QRectF expectedThumb(long i, long columns, double width, bool names, double top) {
    const double cell = width / static_cast<double>(columns);
    const double p = std::round(cell * 0.13);
    double inner = p < 24 ? cell - 2 * p : cell - 48;
    if (names) {
        inner -= 23;
    }
    const double side = std::max(inner, 40.0);
    const double rowTop = cell * static_cast<double>(i / columns);
    return {cell * static_cast<double>(i % columns) + (cell - side) * 0.5, rowTop + std::min(p, 24.0) - top, side, side};
}

} // namespace

TEST(PerfGeometry, ThumbFramesMatchTheGridsOwnCellsOverWidthsAndColumns) {
    const double widths[] = {301, 640, 997.5, 1118, 1600, 2400};
    const long columnCounts[] = {1, 2, 3, 4, 7, 12};
    const long positions[] = {0, 1, 5, 10, 299};
    const double tops[] = {0, 123.25, 5000};
    for (double width : widths) {
        for (long columns : columnCounts) {
            for (bool names : {true, false}) {
                const PerfGeometry geometry{width, columns, names};
                const CellGeometry cell{width / static_cast<double>(columns), names};
                for (long i : positions) {
                    for (double top : tops) {
                        const QRectF frame = geometry.thumbFrame(i, top);
                        const QRectF grid = GridSpot::thumb(i, columns, cell).translated(0, -top);
                        const QRectF rule = expectedThumb(i, columns, width, names, top);
                        EXPECT_EQ(frame, grid) << width << " " << columns << " " << names << " " << i;
                        EXPECT_NEAR(frame.x(), rule.x(), 1e-9) << width << " " << columns << " " << i;
                        EXPECT_NEAR(frame.y(), rule.y(), 1e-9) << width << " " << columns << " " << i;
                        EXPECT_NEAR(frame.width(), rule.width(), 1e-9) << width << " " << columns << " " << names;
                        // The centre lies in the same cell as the thumbnail.
                        const QPointF centre = geometry.cellCenter(i);
                        EXPECT_TRUE(GridSpot::cell(i, columns, cell).contains(centre));
                        EXPECT_NEAR(centre.x(), GridSpot::cell(i, columns, cell).center().x(), 1e-9);
                        EXPECT_NEAR(centre.y(), GridSpot::cell(i, columns, cell).center().y(), 1e-9);
                    }
                }
            }
        }
    }
}

TEST(PerfGeometry, TheGridsOwnLayoutGivesTheSameCellsForTheViewsWidth) {
    // The drive takes the cell as the view's width over the column count; the grid's layout step
    // must make the same cell for every width it lays out, or every hover check would miss.
    for (double width : {320.0, 700.0, 1000.0, 1118.0, 1599.0}) {
        for (double size : {0.5, 1.0, 2.0}) {
            GridLayout layout;
            layout.size = size;
            const GridMetrics metrics = GridMetrics::of(width, 1, layout);
            const PerfGeometry geometry{width, metrics.columns, metrics.cell.names};
            EXPECT_DOUBLE_EQ(geometry.cell(), metrics.cell.width) << width << " " << size;
        }
    }
}

TEST(PerfGeometry, ARowIsScrolledInOnlyWhenNotWhollyInView) {
    const PerfGeometry geometry{1000, 4, true}; // cells of 250
    struct Case {
        long position;
        double top;
        double height;
        std::optional<double> scroll;
    };
    const Case cases[] = {
        {0, 0, 800, std::nullopt},   // first row, in view
        {12, 0, 800, 750},           // row 3 (750–1000) reaches past 800
        {8, 0, 1000, std::nullopt},  // row 2 (500–750) in view
        {0, 10, 800, 0},             // first row's top scrolled off
        {13, 750, 250, std::nullopt}, // exactly in view
        {13, 750.5, 250, 750},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(geometry.rowScroll(c.position, c.top, c.height), c.scroll) << c.position << " " << c.top;
    }
}

TEST(PerfGeometry, TheRangeRunsFromTheFirstRowToTheLastContentShown) {
    struct Case {
        double origin, content, height, topMargin, bottomMargin;
        double top, bottom;
    };
    const Case cases[] = {
        {0, 5000, 800, 0, 0, 0, 4200},
        {0, 600, 800, 0, 0, 0, 0},         // shorter than the view: no range
        {-40, 1000, 500, 10, 20, -50, 480},
        {0, 800, 800, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto range = PerfGeometry::range(c.origin, c.content, c.height, c.topMargin, c.bottomMargin);
        EXPECT_DOUBLE_EQ(range.top, c.top);
        EXPECT_DOUBLE_EQ(range.bottom, c.bottom);
    }
}

TEST(PerfGeometry, DegenerateSizesStayFinite) {
    for (const PerfGeometry geometry : {PerfGeometry{0, 0, true}, PerfGeometry{NAN, 3, false}, PerfGeometry{-5, -2, true}}) {
        const QRectF frame = geometry.thumbFrame(7, NAN);
        EXPECT_TRUE(std::isfinite(frame.x()) && std::isfinite(frame.y()) && std::isfinite(frame.width()));
        EXPECT_TRUE(std::isfinite(geometry.cellCenter(7).y()));
    }
}
