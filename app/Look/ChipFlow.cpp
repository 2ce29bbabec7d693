#include "app/Look/ChipFlow.hpp"

#include <algorithm>
#include <cmath>

namespace korvanta::app {

QSizeF ChipFlow::measure(const std::vector<QSizeF>& children, std::optional<double> width) const {
    const bool bounded = width && std::isfinite(*width);
    double x = 0;
    double y = 0;
    double rowHeight = 0;
    double widest = 0;
    for (const auto& child : children) {
        if (bounded && x > 0 && x + child.width() > *width) {
            y += rowHeight + spacing_;
            x = 0;
            rowHeight = 0;
        }
        x += child.width() + spacing_;
        widest = std::max(widest, x - spacing_);
        rowHeight = std::max(rowHeight, child.height());
    }
    const double needed = bounded ? std::min(std::max(*width, 0.0), widest) : widest;
    return {needed, y + rowHeight};
}

std::vector<QPointF> ChipFlow::place(const std::vector<QSizeF>& children, const QRectF& bounds) const {
    std::vector<QPointF> points;
    points.reserve(children.size());
    const bool bounded = std::isfinite(bounds.width());
    double x = bounds.left();
    double y = bounds.top();
    double rowHeight = 0;
    for (const auto& child : children) {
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
