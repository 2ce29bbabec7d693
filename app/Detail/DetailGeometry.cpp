/*
 * Derives the sizes in a chain from cleaned inputs, side first, then icon, gap, slot and margin,
 * so the order of the assignments matters.
 */
#include "app/Detail/DetailGeometry.hpp"

#include <algorithm>
#include <cmath>

#include "app/Images/PipelineImageRequest.hpp"

namespace korvanta::app {

namespace {

double finiteOrZero(double value) { return std::isfinite(value) && value > 0 ? value : 0; }

} // namespace

DetailGeometry DetailGeometry::of(double width, double height, double scale) {
    const double w = finiteOrZero(width);
    const double h = finiteOrZero(height);
    const double s = std::isfinite(scale) && scale > 0 ? scale : 1;
    DetailGeometry g;
    g.side = std::max(std::min((h - 192) * 0.85 / iconShare, w - 64), 120.0);
    g.shown = g.side * iconShare;
    // Where the width does not limit the side, h = 800 gives shown 516.8, gap 85.6, slotHeight
    // 602.4 and margin 98.8.
    g.gap = std::max((h - g.shown) * 0.5 - 56, 40.0);
    g.slotHeight = g.shown + g.gap;
    const double margin = (h - g.slotHeight) * 0.5;
    g.margin = margin >= 0 ? margin : 0;
    g.pixels = PipelineImageRequest::pixelsFor(g.side, s);
    return g;
}

} // namespace korvanta::app
