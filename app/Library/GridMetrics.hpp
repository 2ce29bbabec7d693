#pragma once

#include <vector>

#include <QLineF>

#include "app/Library/CellGeometry.hpp"
#include "app/Project/GridLayout.hpp"

namespace korvanta::app {

// The grid's layout step: from the page's width, the display scale and the size settings, the
// column count, the cell geometry and the thumbnail pixel size. Cells follow the live size (a
// size-slider drag resizes them at once); the pixel size follows the settled size only, so a
// drag decodes nothing new. Widths of 1 or less count as 1; size factors are held to 0.5–2.0 and
// a scale that is not a positive number counts as 1, so every value stays finite.
struct GridMetrics {
    long columns = 1;
    // The column count of the settled size.
    long settledColumns = 1;
    CellGeometry cell;
    int pixels = 64;

    static constexpr double baseCell = 248;

    static GridMetrics of(double width, double scale, const GridLayout& layout);

    // Clear cells that fill the last row: (columns − cells mod columns) mod columns.
    static long fillers(long cells, long columns);

    // The lines that carry the grid's hairlines on below the last row over an area of `width` by
    // `height`: the vertical ones at floor(width / columns × i) − 0.5 for i = 1…columns, then the
    // horizontal ones at k × rowHeight − 0.5 while k × rowHeight < height. None with fewer than
    // one column or rows of 8 points or less.
    static std::vector<QLineF> emptyLines(double width, double height, long columns, double rowHeight);

    bool operator==(const GridMetrics&) const = default;
};

// The placeholder cell of a running render, from its cell width: the ring square it strokes and
// its corner radius, inside a frame of `frame` points.
struct GhostGeometry {
    double inset = 0;
    double frame = 40;
    double ring = 36.8;
    double corner = 0;

    static GhostGeometry of(const CellGeometry& cell);
};

} // namespace korvanta::app
