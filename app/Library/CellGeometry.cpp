#include "app/Library/CellGeometry.hpp"

#include <algorithm>
#include <cmath>

namespace korvanta::app {

double CellGeometry::inset() const {
    if (!std::isfinite(width) || width <= 0) {
        return 0;
    }
    return std::min(std::round(width * 0.13), 24.0);
}

double CellGeometry::rawSide() const {
    if (!std::isfinite(width) || width <= 0) {
        return 0;
    }
    return width - 2 * inset() - (names ? captionBand : 0);
}

double CellGeometry::side() const {
    return std::max(rawSide(), smallestSide);
}

} // namespace korvanta::app
