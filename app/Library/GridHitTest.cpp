#include "app/Library/GridHitTest.hpp"

#include <algorithm>
#include <cmath>

namespace korvanta::app {

std::optional<long> GridHitTest::index(double x, double y) const {
    if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || y < 0 || !(cellWidth > 0) || !(cellHeight > 0) ||
        !std::isfinite(cellWidth) || !std::isfinite(cellHeight)) {
        return std::nullopt;
    }
    const long c = std::max(columns, 1L);
    const double col = std::trunc(x / cellWidth);
    const double row = std::trunc(y / cellHeight);
    if (col >= static_cast<double>(c) || row > 1e12) {
        return std::nullopt;
    }
    const long at = c * static_cast<long>(row) + static_cast<long>(col);
    const long i = at - lead;
    if (i < 0 || i >= icons) {
        return std::nullopt;
    }
    return at;
}

std::string GridHitTest::tooltip(const std::string& title, bool alpha) {
    return alpha ? title : title + "\nOpaque: this render has no transparency";
}

} // namespace korvanta::app
