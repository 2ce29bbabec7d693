#include "app/Look/Styles.hpp"

#include "app/Look/GlassSegmentStyle.hpp"
#include "app/Look/IconButtonStyle.hpp"
#include "app/Look/QuietFillStyle.hpp"
#include "app/Look/SecondaryButtonStyle.hpp"

namespace korvanta::app {

QColor Styles::quietFill(bool on, double rest, bool pressed, bool hovering) {
    return QuietFillStyle{on, 0, rest}.plate(pressed, hovering);
}

QColor Styles::quietLabel(bool on) { return QuietFillStyle{on, 0, 0}.label(); }

double Styles::iconRadius(double height) { return IconButtonStyle{0, height, false, false}.cornerRadius(); }

QColor Styles::iconForeground(bool active, bool dimmed, bool enabled, bool hovering) {
    return IconButtonStyle{0, 0, active, dimmed}.foreground(enabled, hovering);
}

double Styles::iconPlate(bool active, bool enabled, bool pressed, bool hovering) {
    return IconButtonStyle{0, 0, active, false}.plateOpacity(enabled, pressed, hovering);
}

double Styles::capsulePadding(double height, const QVariant& padding) {
    SecondaryButtonStyle style;
    style.height = height;
    bool isNumber = false;
    const double given = padding.toDouble(&isNumber);
    if (padding.isValid() && !padding.isNull() && isNumber) {
        style.horizontalPadding = given;
    }
    return style.padding();
}

QColor Styles::capsuleLabel(bool primary, bool destructive) {
    SecondaryButtonStyle style;
    style.primary = primary;
    style.destructive = destructive;
    return style.label();
}

QColor Styles::capsuleFill(bool primary, bool destructive, bool pressed, bool hovering) {
    SecondaryButtonStyle style;
    style.primary = primary;
    style.destructive = destructive;
    return style.fill(pressed, hovering);
}

QColor Styles::segmentForeground(bool active, bool enabled, bool hovering) {
    return GlassSegmentStyle{0, 0, active}.foreground(enabled, hovering);
}

double Styles::segmentPlate(bool active, bool enabled, bool pressed, bool hovering) {
    return GlassSegmentStyle{0, 0, active}.plateOpacity(enabled, pressed, hovering);
}

} // namespace korvanta::app
