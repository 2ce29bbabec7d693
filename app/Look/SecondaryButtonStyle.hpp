#pragma once

#include <optional>

#include <QColor>

namespace korvanta::app {

// The capsule button in its secondary, primary and destructive forms. Primary wins over
// destructive; pressed wins over hovering; a disabled button is drawn at half opacity.
struct SecondaryButtonStyle {
    bool primary = false;
    bool destructive = false;
    double height = 28;
    double fontSize = 12;
    std::optional<double> horizontalPadding = std::nullopt;

    enum class Form { Secondary, Primary, Destructive };
    Form form() const;
    // The given padding, else 10 below a height of 26 and 12 from 26 on.
    double padding() const;
    QColor label() const;
    QColor fill(bool pressed, bool hovering) const;
    static double opacity(bool enabled) { return enabled ? 1.0 : 0.5; }
    static constexpr double tracking = -0.2;
};

} // namespace korvanta::app
