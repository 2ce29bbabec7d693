#pragma once

#include <QRectF>

#include "app/Library/CellGeometry.hpp"

namespace korvanta::app {

// Where a cell's thumbnail lies in the grid: cells are counted row by row from the grid's first
// cell (placeholder cells included), the first cell's top-left corner is the origin and y grows
// downward. Zero or fewer columns count as one.
class GridSpot {
public:
    GridSpot() = delete;

    static QRectF cell(long index, long columns, const CellGeometry& cell);
    static QRectF thumb(long index, long columns, const CellGeometry& cell);
};

} // namespace korvanta::app
