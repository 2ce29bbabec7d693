#include "app/Library/GridSpot.hpp"

#include <algorithm>
#include <cmath>

#include "app/Look/IconRing.hpp"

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

namespace {

// The share of a render's side that the icon itself covers.
constexpr double iconShare = 1024.0 / 1254.0;

} // namespace

QRectF GridSpot::ring(long index, long columns, const CellGeometry& cell) {
    const QRectF frame = thumb(index, columns, cell);
    const double inset = (frame.width() - frame.width() * iconShare) / 2;
    return IconRing::around(frame.adjusted(inset, inset, -inset, -inset));
}

double GridSpot::ringCorner(const CellGeometry& cell) { return IconRing::corner(cell.side() * iconShare); }

bool GridSpot::seen(const QRectF& frame, double top, double height) {
    if (!(height > 0) || !std::isfinite(top)) {
        return true;
    }
    return frame.bottom() > top && frame.top() < top + height;
}

double GridSpot::scrollToShow(long index, long columns, const CellGeometry& cell, double top, double height,
                              double most) {
    const QRectF frame = GridSpot::cell(index, columns, cell);
    const double limit = std::isfinite(most) ? std::max(most, 0.0) : 0.0;
    double next = std::isfinite(top) ? top : 0.0;
    const double shown = std::isfinite(height) ? std::max(height, 0.0) : 0.0;
    if (frame.top() < next || frame.height() > shown) {
        next = frame.top();
    } else if (frame.bottom() > next + shown) {
        next = frame.bottom() - shown;
    }
    return std::clamp(next, 0.0, limit);
}

QPointF GridSpot::tipAt(const QRectF& cell, const QSizeF& tip, const QRectF& visible) {
    constexpr double gap = 2;
    const double w = tip.width();
    const double h = tip.height();
    double y = cell.bottom() + gap;
    if (y + h > visible.bottom()) {
        const double above = cell.top() - gap - h;
        y = above >= visible.top() ? above : std::max(visible.top(), std::min(y, visible.bottom() - h));
    }
    double x = cell.center().x() - w / 2;
    x = std::max(visible.left(), std::min(x, visible.right() - w));
    return {x - visible.left(), y - visible.top()};
}

} // namespace korvanta::app
