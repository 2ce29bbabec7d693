#pragma once

namespace korvanta::app {

// One grid cell's geometry: a cell is `width` wide and as high, with a caption band under its
// thumbnail when `names` is on. The thumbnail is a square of `side()` points, centred
// horizontally and `inset()` points below the cell's top edge; the icon cell, the placeholder
// cell and the hover marks all place it by this rule.
struct CellGeometry {
    double width = 0;
    bool names = true;

    // The caption band under a thumbnail and the smallest thumbnail side.
    static constexpr double captionBand = 23;
    static constexpr double smallestSide = 40;

    // min(width × 0.13 rounded half away from zero, 24).
    double inset() const;
    // max(width − 2 × inset − the caption band when names are on, 40).
    double side() const;
    // The side before its floor of 40 (the grid's pixel size starts from it).
    double rawSide() const;

    bool operator==(const CellGeometry&) const = default;
};

} // namespace korvanta::app
