/*
 * Sets the process-wide look once, then equips each QML engine with what its imports and images
 * need.
 */
#include "app/Look/Look.hpp"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickStyle>

#include "app/Look/RenderLoop.hpp"
#include "app/Look/SymbolImageProvider.hpp"
#include "app/Look/TextRole.hpp"
#include "app/Look/Theme.hpp"

namespace korvanta::app {

void Look::prepare() {
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QGuiApplication::setFont(Theme::font(TextRole::body));
    RenderLoop::choose();
}

void Look::install(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The engine takes ownership of the provider, so each engine gets its own.
    engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
}

} // namespace korvanta::app
