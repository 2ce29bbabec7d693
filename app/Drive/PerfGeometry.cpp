/*
 * Row tops, thumbnails and centres derive from cell(), under shared clamps: a non-finite or
 * negative width counts as 0, fewer than one column as one, a negative position as the first cell.
 * range() stands apart and works only from the view's own measures.
 */
#include "app/Drive/PerfGeometry.hpp"

#include <algorithm>
#include <cmath>

#include "app/Library/CellGeometry.hpp"
#include "app/Library/GridSpot.hpp"

namespace korvanta::app {

namespace {

double finite(double value) { return std::isfinite(value) ? value : 0; }

} // namespace

double PerfGeometry::cell() const {
    const double w = finite(width);
    return std::max(w, 0.0) / static_cast<double>(std::max(columns, 1L));
}

double PerfGeometry::rowTop(long position) const {
    // Integer division picks the row before the conversion to double: at width 1000 with 4
    // columns, position 9 is in row 2, at 500.
    return cell() * static_cast<double>(std::max(position, 0L) / std::max(columns, 1L));
}

std::optional<double> PerfGeometry::rowScroll(long position, double top, double height) const {
    const double row = rowTop(position);
    // A view shorter than a cell can't hold the row whole, so the row's top is returned even when
    // already scrolled there.
    if (row < top || top + height < row + cell()) {
        return row;
    }
    return std::nullopt;
}

QRectF PerfGeometry::thumbFrame(long position, double top) const {
    const QRectF square = GridSpot::thumb(std::max(position, 0L), std::max(columns, 1L), CellGeometry{cell(), names});
    return square.translated(0, -finite(top));
}

QPointF PerfGeometry::cellCenter(long position) const {
    const long c = std::max(columns, 1L);
    const long n = std::max(position, 0L);
    const double side = cell();
    return {side * (static_cast<double>(n % c) + 0.5), side * (static_cast<double>(n / c) + 0.5)};
}

PerfGeometry::Range PerfGeometry::range(double originY, double contentHeight, double height, double topMargin,
                                        double bottomMargin) {
    const double top = finite(originY) - finite(topMargin);
    const double bottom = finite(originY) + finite(contentHeight) + finite(bottomMargin) - finite(height);
    // Content shorter than the view would put the bottom above the top; the range then shrinks to
    // a single point.
    return {top, std::max(top, bottom)};
}

} // namespace korvanta::app
