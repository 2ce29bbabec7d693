#include "app/Look/Styles.hpp"

#include "app/Look/GlassSegmentStyle.hpp"
#include "app/Look/IconButtonStyle.hpp"
#include "app/Look/QuietFillStyle.hpp"
#include "app/Look/SecondaryButtonStyle.hpp"

namespace korvanta::app {

QColor Styles::quietFill(bool on, double rest, bool pressed, bool hovering) {
    return QuietFillStyle{.on = on, .rest = rest}.plate(pressed, hovering);
}

QColor Styles::quietLabel(bool on) { return QuietFillStyle{.on = on}.label(); }

double Styles::iconRadius(double height) { return IconButtonStyle{.height = height}.cornerRadius(); }

QColor Styles::iconForeground(bool active, bool dimmed, bool enabled, bool hovering) {
    return IconButtonStyle{.active = active, .dimmed = dimmed}.foreground(enabled, hovering);
}

double Styles::iconPlate(bool active, bool enabled, bool pressed, bool hovering) {
    return IconButtonStyle{.active = active}.plateOpacity(enabled, pressed, hovering);
}

double Styles::capsulePadding(double height, const QVariant& padding) {
    SecondaryButtonStyle style{.height = height};
    bool isNumber = false;
    const double given = padding.toDouble(&isNumber);
    if (padding.isValid() && !padding.isNull() && isNumber) {
        style.horizontalPadding = given;
    }
    return style.padding();
}

QColor Styles::capsuleLabel(bool primary, bool destructive) {
    return SecondaryButtonStyle{.primary = primary, .destructive = destructive}.label();
}

QColor Styles::capsuleFill(bool primary, bool destructive, bool pressed, bool hovering) {
    return SecondaryButtonStyle{.primary = primary, .destructive = destructive}.fill(pressed, hovering);
}

QColor Styles::segmentForeground(bool active, bool enabled, bool hovering) {
    return GlassSegmentStyle{.active = active}.foreground(enabled, hovering);
}

double Styles::segmentPlate(bool active, bool enabled, bool pressed, bool hovering) {
    return GlassSegmentStyle{.active = active}.plateOpacity(enabled, pressed, hovering);
}

} // namespace korvanta::app
