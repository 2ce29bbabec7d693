#pragma once

#include <optional>
#include <string>

namespace korvanta::app {

// Which icon cell lies under a point of the grid's content (origin at the first cell's top-left
// corner, y down), by arithmetic on the column count and cell size: icon i sits in cell
// lead + i. Placeholder cells, fillers, the space right of the last column and points outside
// the content hit nothing. Zero columns count as one; cells of no size hit nothing.
struct GridHitTest {
    long columns = 1;
    double cellWidth = 0;
    double cellHeight = 0;
    long lead = 0;
    long icons = 0;

    // The cell index (lead included) of the icon under the point.
    std::optional<long> index(double x, double y) const;

    // The tooltip of an icon: its title, and a second line when its render is opaque.
    static std::string tooltip(const std::string& title, bool alpha);
};

} // namespace korvanta::app
