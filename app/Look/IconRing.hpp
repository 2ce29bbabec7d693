#pragma once

#include <QRectF>

namespace korvanta::app {

// The ring that marks the icon the keyboard is on (the grid's selected icon, the detail view's
// slot in front): `gap` points clear of the icon's own square, its corners following the icon's
// (0.2237 of its side) at that distance.
class IconRing {
public:
    IconRing() = delete;

    static constexpr double gap = 4;
    static constexpr double cornerShare = 0.2237;

    // The ring's frame round an icon's square.
    static QRectF around(const QRectF& icon);
    // The ring's corner radius round an icon of that side.
    static double corner(double iconSide);
};

} // namespace korvanta::app
