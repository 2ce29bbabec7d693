/*
 * Picks a segment's label colour and the white opacity of its plate from its state. Both check
 * disabled first, so a disabled segment stays grey and plateless even while active, pressed or
 * hovered.
 */
#include "app/Look/GlassSegmentStyle.hpp"

#include "app/Look/Theme.hpp"

namespace korvanta::app {

QColor GlassSegmentStyle::foreground(bool enabled, bool hovering) const {
    if (!enabled) {
        return Theme::textDisabled();
    }
    if (active) {
        return Theme::textPrimary();
    }
    return hovering ? Theme::textButton() : Theme::glyph();
}

double GlassSegmentStyle::plateOpacity(bool enabled, bool pressed, bool hovering) const {
    if (!enabled) {
        return 0;
    }
    if (pressed) {
        return 0.12;
    }
    if (active) {
        return 0.1;
    }
    return hovering ? 0.06 : 0;
}

} // namespace korvanta::app
