#include "app/Library/GridMetrics.hpp"

#include <algorithm>
#include <cmath>

#include "app/Images/PipelineImageRequest.hpp"

namespace korvanta::app {

namespace {

double factor(double value) {
    if (!std::isfinite(value)) {
        return 1.0;
    }
    return std::clamp(value, 0.5, 2.0);
}

long columnsFor(double width, double size) {
    return std::max(1L, static_cast<long>(std::round(width / (size * GridMetrics::baseCell))));
}

} // namespace

GridMetrics GridMetrics::of(double width, double scale, const GridLayout& layout) {
    const double w = std::isfinite(width) && width > 1 ? width : 1;
    const double s = std::isfinite(scale) && scale > 0 ? scale : 1;
    GridMetrics metrics;
    metrics.columns = columnsFor(w, factor(layout.size));
    metrics.settledColumns = columnsFor(w, factor(layout.pixelSize));
    const CellGeometry settled{w / static_cast<double>(metrics.settledColumns), layout.names};
    metrics.pixels = PipelineImageRequest::pixelsFor(std::max(settled.rawSide(), CellGeometry::smallestSide), s);
    metrics.cell = CellGeometry{w / static_cast<double>(metrics.columns), layout.names};
    return metrics;
}

long GridMetrics::fillers(long cells, long columns) {
    if (columns < 1 || cells < 0) {
        return 0;
    }
    return (columns - cells % columns) % columns;
}

std::vector<QLineF> GridMetrics::emptyLines(double width, double height, long columns, double rowHeight) {
    std::vector<QLineF> lines;
    if (columns < 1 || !(rowHeight > 8) || !std::isfinite(rowHeight) || !std::isfinite(width) ||
        !std::isfinite(height)) {
        return lines;
    }
    for (long i = 1; i <= columns; ++i) {
        const double x = std::floor(width / static_cast<double>(columns) * static_cast<double>(i)) - 0.5;
        lines.emplace_back(x, 0, x, height);
    }
    for (long k = 1; static_cast<double>(k) * rowHeight < height; ++k) {
        const double y = static_cast<double>(k) * rowHeight - 0.5;
        lines.emplace_back(0, y, width, y);
    }
    return lines;
}

GhostGeometry GhostGeometry::of(const CellGeometry& cell) {
    GhostGeometry ghost;
    const double w = std::isfinite(cell.width) && cell.width > 0 ? cell.width : 0;
    const double inset = std::round(w * 0.13);
    double side = inset < 24 ? w - 2 * inset : w - 48;
    if (cell.names) {
        side -= CellGeometry::captionBand;
    }
    ghost.inset = std::min(inset, 24.0);
    ghost.frame = std::max(side, CellGeometry::smallestSide);
    ghost.ring = ghost.frame * 0.92;
    ghost.corner = ghost.ring * 0.2237;
    return ghost;
}

} // namespace korvanta::app
