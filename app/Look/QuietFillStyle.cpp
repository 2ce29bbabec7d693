/*
 * Turns a control's chosen, pressed and hovering state into plate and label colours; a chosen
 * plate ignores hovering.
 */
#include "app/Look/QuietFillStyle.hpp"

#include "app/Look/Theme.hpp"

namespace korvanta::app {

QColor QuietFillStyle::plate(bool pressed, bool hovering) const {
    if (on) {
        return Theme::at(Theme::blue(), pressed ? 0.85 : 1.0);
    }
    // With rest at 0.06, pressed gives 0.13 and hovering 0.10.
    if (pressed) {
        return Theme::white(rest + 0.07);
    }
    return Theme::white(hovering ? rest + 0.04 : rest);
}

QColor QuietFillStyle::label() const { return on ? QColor(255, 255, 255) : Theme::textButton(); }

} // namespace korvanta::app
