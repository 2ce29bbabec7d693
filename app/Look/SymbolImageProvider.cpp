#include "app/Look/SymbolImageProvider.hpp"

#include <QPainter>
#include <QSvgRenderer>

#include "app/Look/Symbols.hpp"

namespace korvanta::app {

QImage SymbolImageProvider::draw(const QString& name, const QColor& color, QSize pixels) {
    const auto path = Symbols::resourcePath(name);
    if (!path) {
        return {};
    }
    QSvgRenderer renderer(*path);
    if (!renderer.isValid()) {
        return {};
    }
    if (!pixels.isValid() || pixels.isEmpty()) {
        pixels = QSize(16, 16);
    }
    // Symbols never come larger than a view could want: bounds keep a bad size from eating memory.
    pixels = pixels.boundedTo(QSize(1024, 1024));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    return image;
}

QImage SymbolImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    const qsizetype slash = id.lastIndexOf(QLatin1Char('/'));
    const QString name = slash < 0 ? id : id.left(slash);
    QColor color = slash < 0 ? QColor(Qt::white) : QColor(QLatin1Char('#') + id.mid(slash + 1));
    if (!color.isValid()) {
        color = Qt::white;
    }
    QImage image = draw(name, color, requestedSize);
    if (size != nullptr) {
        *size = image.size();
    }
    return image;
}

} // namespace korvanta::app
