#pragma once

namespace korvanta::app {

// The detail carousel's sizes for a view of `width` × `height` points at a display scale: the
// side of a slot's square render, the visible icon's height within it, the gap below each icon,
// the slot height, the margin above the first and below the last slot (which lets both rest
// centred), and the pixel size full images are decoded at. Sizes that are not finite or not
// positive count as 0 and a scale that is not positive as 1, so every value stays finite; the
// side never drops below 120 nor the gap below 40.
struct DetailGeometry {
    // The share of a render's square the icon itself covers.
    static constexpr double iconShare = 1024.0 / 1254.0;

    double side = 120;
    double shown = 120 * iconShare;
    double gap = 40;
    double slotHeight = 120 * iconShare + 40;
    double margin = 0;
    int pixels = 128;

    static DetailGeometry of(double width, double height, double scale);

    bool operator==(const DetailGeometry&) const = default;
};

} // namespace korvanta::app
