#include "app/Detail/CheckerboardPattern.hpp"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include "app/Detail/LayerTile.hpp"

namespace korvanta::app {

CheckerboardPattern::CheckerboardPattern(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void CheckerboardPattern::setRadius(double radius) {
    if (std::isfinite(radius) && radius != radius_) {
        radius_ = radius;
        emit radiusChanged();
        update();
    }
}

QPixmap CheckerboardPattern::tile(double scale) {
    const double s = std::isfinite(scale) && scale > 0 ? std::min(scale, 8.0) : 1.0;
    const int cell = std::max(1, static_cast<int>(std::lround(Checkerboard::cell * s)));
    QPixmap pixmap(2 * cell, 2 * cell);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const QColor lighter(255, 255, 255, static_cast<int>(std::lround(0.05 * 255)));
    painter.fillRect(0, 0, cell, cell, lighter);
    painter.fillRect(cell, cell, cell, cell, lighter);
    painter.end();
    pixmap.setDevicePixelRatio(static_cast<double>(cell) / Checkerboard::cell);
    return pixmap;
}

void CheckerboardPattern::paint(QPainter* painter) {
    const QRectF area(0, 0, width(), height());
    if (area.isEmpty()) {
        return;
    }
    QPainterPath shape;
    shape.addRoundedRect(area, radius_, radius_);
    painter->setClipPath(shape);
    painter->fillRect(area, QColor(255, 255, 255, static_cast<int>(std::lround(0.1 * 255))));
    const double scale = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    painter->drawTiledPixmap(area, tile(scale));
}

} // namespace korvanta::app
