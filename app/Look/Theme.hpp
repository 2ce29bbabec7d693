#pragma once

#include <array>

#include <QColor>
#include <QFont>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "app/Look/TextRole.hpp"

namespace korvanta::app {

// The one palette of the dark surfaces: named colour tokens, the banner scrim, and the fonts of
// the text roles. Tokens are constants: nothing here changes while the application runs.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor canvasDeep READ canvasDeep CONSTANT)
    Q_PROPERTY(QColor ink READ ink CONSTANT)
    Q_PROPERTY(QColor elevated READ elevated CONSTANT)
    Q_PROPERTY(QColor textPrimary READ textPrimary CONSTANT)
    Q_PROPERTY(QColor amber READ amber CONSTANT)
    Q_PROPERTY(QColor green READ green CONSTANT)
    Q_PROPERTY(QColor greenText READ greenText CONSTANT)
    Q_PROPERTY(QColor danger READ danger CONSTANT)
    Q_PROPERTY(QColor failText READ failText CONSTANT)
    Q_PROPERTY(QColor blue READ blue CONSTANT)
    Q_PROPERTY(QColor claude READ claude CONSTANT)
    Q_PROPERTY(QColor fill READ fill CONSTANT)
    Q_PROPERTY(QColor separator READ separator CONSTANT)
    Q_PROPERTY(QColor hairline READ hairline CONSTANT)
    Q_PROPERTY(QColor ring READ ring CONSTANT)
    Q_PROPERTY(QColor textButton READ textButton CONSTANT)
    Q_PROPERTY(QColor textSecondary READ textSecondary CONSTANT)
    Q_PROPERTY(QColor textTertiary READ textTertiary CONSTANT)
    Q_PROPERTY(QColor textQuaternary READ textQuaternary CONSTANT)
    Q_PROPERTY(QColor textDisabled READ textDisabled CONSTANT)
    Q_PROPERTY(QColor glyph READ glyph CONSTANT)
    Q_PROPERTY(QColor glyphSidebar READ glyphSidebar CONSTANT)
    Q_PROPERTY(QColor canvasShade READ canvasShade CONSTANT)
    Q_PROPERTY(QColor field READ field CONSTANT)
    Q_PROPERTY(QColor amberFill READ amberFill CONSTANT)
    Q_PROPERTY(QColor greenFill READ greenFill CONSTANT)
    Q_PROPERTY(QColor backdrop READ backdrop CONSTANT)
    Q_PROPERTY(QVariantList bannerScrim READ bannerScrimStops CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    explicit Theme(QObject* parent = nullptr) : QObject(parent) {}

    static QColor canvasDeep() { return QColor(28, 28, 29); }
    static QColor ink() { return QColor(28, 28, 29); }
    static QColor elevated() { return QColor(50, 50, 51); }
    static QColor textPrimary() { return QColor(242, 242, 242); }
    static QColor amber() { return QColor(226, 164, 73); }
    static QColor green() { return QColor(89, 193, 146); }
    static QColor greenText() { return QColor(142, 214, 178); }
    static QColor danger() { return QColor(221, 85, 87); }
    static QColor failText() { return QColor(238, 154, 142); }
    static QColor blue() { return QColor(61, 126, 240); }
    static QColor claude() { return QColor(217, 119, 87); }

    static QColor fill() { return white(0.07); }
    static QColor separator() { return white(0.075); }
    static QColor hairline() { return white(0.047); }
    static QColor ring() { return white(0.08); }
    static QColor textButton() { return white(0.88); }
    static QColor textSecondary() { return white(0.61); }
    static QColor textTertiary() { return white(0.45); }
    static QColor textQuaternary() { return white(0.39); }
    static QColor textDisabled() { return white(0.26); }
    static QColor glyph() { return white(0.62); }
    static QColor glyphSidebar() { return white(0.5); }
    static QColor canvasShade() { return black(0.3); }
    static QColor field() { return black(0.18); }
    static QColor amberFill() { return at(amber(), 0.16); }
    static QColor greenFill() { return at(green(), 0.16); }

    // The opaque base under every window's content. There is no behind-window blur on this
    // desktop, so the backdrop is a dark fill of its own.
    static QColor backdrop() { return QColor(36, 36, 38); }

    // One stop of the banner scrim: `canvasDeep` at `opacity`, at `location` from the top.
    struct ScrimStop {
        double location;
        double opacity;
    };
    static constexpr std::array<ScrimStop, 5> bannerScrim{
        {{0.0, 0.86}, {0.3, 0.76}, {0.6, 0.48}, {0.85, 0.16}, {1.0, 0.0}}};
    // The scrim's stops for QML: maps of `position` and `color`.
    static QVariantList bannerScrimStops();

    // The families the text roles use: Inter, then DejaVu Sans.
    static QString fontFamily() { return QStringLiteral("Inter"); }

    // The font of a text role: its size in logical pixels, its weight and its tracking.
    Q_INVOKABLE static QFont font(const korvanta::app::TextRole& role);
    // A font outside the roles (a control's own size): pixels, weight, tracking.
    Q_INVOKABLE static QFont fontOf(double size, int weight, double tracking);
    // A monospaced font for commands and code: DejaVu Sans Mono at `size` pixels.
    Q_INVOKABLE static QFont monoFont(double size, int weight);
    // The same role with tabular digits, for clocks and counts that tick: Inter's digits are
    // proportional and this Qt cannot switch on `tnum`, so digits come from DejaVu Sans.
    Q_INVOKABLE static QFont digitFont(const korvanta::app::TextRole& role);

    // A colour at a multiplied opacity.
    Q_INVOKABLE static QColor at(const QColor& color, double opacity);
    static QColor white(double opacity) { return at(QColor(255, 255, 255), opacity); }
    static QColor black(double opacity) { return at(QColor(0, 0, 0), opacity); }
};

} // namespace korvanta::app
