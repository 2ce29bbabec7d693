#pragma once

#include <QColor>

namespace korvanta::app {

// The quiet plate under popover rows and chips: blue when chosen, else white at a resting
// opacity that rises on hover and again on press. Pressed wins over hovering.
struct QuietFillStyle {
    bool on = false;
    double cornerRadius = 10;
    double rest = 0.06;

    QColor plate(bool pressed, bool hovering) const;
    // The label's colour: white when chosen, else `textButton`.
    QColor label() const;
    // Hover changes animate with an ease-out curve of this many milliseconds.
    static constexpr int hoverMilliseconds = 120;
};

} // namespace korvanta::app
