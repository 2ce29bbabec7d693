#include "app/Look/SecondaryButtonStyle.hpp"

#include "app/Look/Theme.hpp"

namespace korvanta::app {

SecondaryButtonStyle::Form SecondaryButtonStyle::form() const {
    if (primary) {
        return Form::Primary;
    }
    return destructive ? Form::Destructive : Form::Secondary;
}

double SecondaryButtonStyle::padding() const {
    if (horizontalPadding) {
        return *horizontalPadding;
    }
    return height < 26 ? 10 : 12;
}

QColor SecondaryButtonStyle::label() const {
    switch (form()) {
    case Form::Primary:
        return Theme::ink();
    case Form::Destructive:
        return QColor(255, 255, 255);
    case Form::Secondary:
        break;
    }
    return Theme::textButton();
}

QColor SecondaryButtonStyle::fill(bool pressed, bool hovering) const {
    switch (form()) {
    case Form::Primary:
        return Theme::at(Theme::textPrimary(), pressed ? 0.8 : hovering ? 0.92 : 1.0);
    case Form::Destructive:
        return Theme::at(Theme::danger(), pressed ? 0.8 : hovering ? 0.92 : 1.0);
    case Form::Secondary:
        break;
    }
    return Theme::white(pressed ? 0.17 : hovering ? 0.145 : 0.12);
}

} // namespace korvanta::app
