#include "app/Look/Theme.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QVariantMap>

namespace korvanta::app {

namespace {

// Qt sizes fonts in points and converts them with the screen's logical resolution; the roles
// are in logical pixels, which may be fractional (13.5), so the size is given as points.
double pointsFor(double pixels) {
    double dpi = 96;
    if (auto* screen = QGuiApplication::primaryScreen(); screen != nullptr && screen->logicalDotsPerInchY() > 0) {
        dpi = screen->logicalDotsPerInchY();
    }
    return pixels * 72.0 / dpi;
}

} // namespace

QVariantList Theme::bannerScrimStops() {
    QVariantList stops;
    for (const auto& stop : bannerScrim) {
        stops.append(QVariantMap{{QStringLiteral("position"), stop.location},
                                 {QStringLiteral("color"), at(canvasDeep(), stop.opacity)}});
    }
    return stops;
}

QFont Theme::font(const TextRole& role) {
    QFont font;
    font.setFamilies({fontFamily(), QStringLiteral("DejaVu Sans")});
    font.setPointSizeF(pointsFor(role.size));
    font.setWeight(role.weight);
    font.setLetterSpacing(QFont::AbsoluteSpacing, role.tracking);
    font.setKerning(true);
    return font;
}

QFont Theme::fontOf(double size, int weight, double tracking) {
    return font(TextRole{size, static_cast<QFont::Weight>(weight), tracking});
}

QFont Theme::monoFont(double size, int weight) {
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(pointsFor(size));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

QFont Theme::digitFont(const TextRole& role) {
    QFont font = Theme::font(role);
    font.setFamilies({QStringLiteral("DejaVu Sans"), fontFamily()});
    // DejaVu runs wider than Inter; a step smaller keeps the line's height and weight close.
    font.setPointSizeF(pointsFor(role.size - 1));
    return font;
}

QColor Theme::at(const QColor& color, double opacity) {
    QColor result = color;
    result.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return result;
}

} // namespace korvanta::app
