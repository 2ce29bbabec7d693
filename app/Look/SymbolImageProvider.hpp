#pragma once

#include <QQuickImageProvider>

namespace korvanta::app {

// Draws a symbol's SVG at the requested size, tinted one colour: "image://symbol/<name>/<color>".
class SymbolImageProvider : public QQuickImageProvider {
public:
    SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The drawing itself: an empty image for an unknown name or an unreadable file.
    static QImage draw(const QString& name, const QColor& color, QSize pixels);
};

} // namespace korvanta::app
