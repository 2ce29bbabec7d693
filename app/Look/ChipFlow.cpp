/*
 * Computes where chips go in wrapping rows and how much room they take, without touching any
 * items. `place` decides the wrapping, and `measure` runs it on a trial rectangle and takes the
 * extent of the result, so both agree as long as they get the same width.
 */
#include "app/Look/ChipFlow.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvanta::app {

QSizeF ChipFlow::measure(const std::vector<QSizeF>& children, std::optional<double> width) const {
    // An infinite or NaN width counts as no width at all.
    const bool bounded = width && std::isfinite(*width);
    const double room = bounded ? *width : std::numeric_limits<double>::infinity();
    // The extent of the children as `place` puts them; a row reaches down at least to its own
    // top, even when its children have no height.
    const auto points = place(children, QRectF(0, 0, room, 0));
    double widest = 0;
    double bottom = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
        widest = std::max(widest, points[i].x() + children[i].width());
        bottom = std::max(bottom, points[i].y() + std::max(children[i].height(), 0.0));
    }
    // A child wider than the offer does not widen the result: the reported width stays within the
    // offered one.
    const double needed = bounded ? std::min(std::max(*width, 0.0), widest) : widest;
    return {needed, bottom};
}

std::vector<QPointF> ChipFlow::place(const std::vector<QSizeF>& children, const QRectF& bounds) const {
    std::vector<QPointF> points;
    points.reserve(children.size());
    const bool bounded = std::isfinite(bounds.width());
    double x = bounds.left();
    double y = bounds.top();
    double rowHeight = 0;
    for (const auto& child : children) {
        // Example with width 100, spacing 6 and children 40, 50 and 30 wide: the second ends at 46
        // + 50 = 96 and fits, the third would end at 102 + 30 = 132 and wraps. The check on x
        // keeps a too wide first child from leaving an empty row above it.
        if (bounded && x > bounds.left() && x + child.width() > bounds.right()) {
            y += rowHeight + spacing_;
            x = bounds.left();
            rowHeight = 0;
        }
        points.emplace_back(x, y);
        x += child.width() + spacing_;
        rowHeight = std::max(rowHeight, child.height());
    }
    return points;
}

} // namespace korvanta::app
