#include "app/Library/GridSpot.hpp"

#include <algorithm>

namespace korvanta::app {

QRectF GridSpot::cell(long index, long columns, const CellGeometry& cell) {
    const long c = std::max(columns, 1L);
    const long n = std::max(index, 0L);
    const double w = cell.width;
    return {w * static_cast<double>(n % c), w * static_cast<double>(n / c), w, w};
}

QRectF GridSpot::thumb(long index, long columns, const CellGeometry& cell) {
    const QRectF frame = GridSpot::cell(index, columns, cell);
    const double side = cell.side();
    return {frame.x() + (cell.width - side) / 2, frame.y() + cell.inset(), side, side};
}

} // namespace korvanta::app
