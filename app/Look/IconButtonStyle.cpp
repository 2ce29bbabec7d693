/*
 * Derives a glyph button's corner, colour and plate from its state.
 */
#include "app/Look/IconButtonStyle.hpp"

#include <algorithm>

#include "app/Look/Theme.hpp"

namespace korvanta::app {

// 24 high gives 8 (12 is capped), 12 high gives 6.
double IconButtonStyle::cornerRadius() const { return std::min(height / 2, 8.0); }

QColor IconButtonStyle::foreground(bool enabled, bool hovering) const {
    // `dimmed` greys only the glyph: the plate still answers to press, active and hover.
    if (!enabled || dimmed) {
        return Theme::textDisabled();
    }
    return active || hovering ? Theme::textPrimary() : Theme::glyph();
}

double IconButtonStyle::plateOpacity(bool enabled, bool pressed, bool hovering) const {
    if (!enabled) {
        return 0;
    }
    if (pressed) {
        return 0.12;
    }
    if (active) {
        return 0.1;
    }
    return hovering ? 0.07 : 0;
}

} // namespace korvanta::app
