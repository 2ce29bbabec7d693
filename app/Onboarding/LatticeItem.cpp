#include "app/Onboarding/LatticeItem.hpp"

#include <QPainter>
#include <QPainterPath>

#include "app/Onboarding/Lattice.hpp"

namespace korvanta::app {

LatticeItem::LatticeItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setAcceptedMouseButtons(Qt::NoButton);
}

void LatticeItem::setColor(const QColor& color) {
    if (color == color_) {
        return;
    }
    color_ = color;
    emit colorChanged();
    update();
}

void LatticeItem::geometryChange(const QRectF& next, const QRectF& previous) {
    QQuickPaintedItem::geometryChange(next, previous);
    // Only a new size draws again: moving the lattice leaves its texture as it is.
    if (next.size() != previous.size()) {
        update();
    }
}

void LatticeItem::paint(QPainter* painter) {
    const double w = width();
    const double h = height();
    painter->setPen(Qt::NoPen);
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (double x : Lattice::steps(w / 2, w)) {
        path.addRect(QRectF(x - 0.5, 0, 1, h));
    }
    for (double y : Lattice::steps(h / 2, h)) {
        path.addRect(QRectF(0, y - 0.5, w, 1));
    }
    painter->fillPath(path, color_);
}

double LatticeItem::slide(double shift) { return Lattice::slide(shift); }

double LatticeItem::shiftFor(int index, bool reduceMotion) { return Lattice::shift(index, reduceMotion); }

double LatticeItem::pitch() { return Lattice::pitch; }

QPointF LatticeItem::crosshair(int number) {
    const auto all = Lattice::crosshairs();
    return number >= 0 && number < static_cast<int>(all.size()) ? all[static_cast<std::size_t>(number)] : QPointF();
}

double LatticeItem::crosshairDelay(int number) { return Lattice::crosshairDelay(number); }

} // namespace korvanta::app
