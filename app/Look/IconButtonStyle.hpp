#pragma once

#include <QColor>

namespace korvanta::app {

// A glyph button with a hover plate: the label sits centred in a frame of exactly `width` by
// `height` on a rounded plate of radius min(height / 2, 8). Hover changes are not animated.
struct IconButtonStyle {
    double width = 24;
    double height = 24;
    bool active = false;
    bool dimmed = false;

    double cornerRadius() const;
    QColor foreground(bool enabled, bool hovering) const;
    // White at this opacity; first match wins: disabled, pressed, active, hovering.
    double plateOpacity(bool enabled, bool pressed, bool hovering) const;
};

} // namespace korvanta::app
