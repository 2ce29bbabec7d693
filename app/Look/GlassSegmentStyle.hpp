#pragma once

#include <QColor>

namespace korvanta::app {

// A segment of the glass switches: the label centred in `width` by `height`, behind it a
// capsule inset by 2 on every side. Hover changes animate with an ease-out of 0.12 s.
struct GlassSegmentStyle {
    double width = 28;
    double height = 28;
    bool active = false;

    static constexpr double inset = 2;
    QColor foreground(bool enabled, bool hovering) const;
    // White at this opacity; first match wins: disabled, pressed, active, hovering.
    double plateOpacity(bool enabled, bool pressed, bool hovering) const;
};

} // namespace korvanta::app
