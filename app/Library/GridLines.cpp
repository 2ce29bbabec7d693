#include "app/Library/GridLines.hpp"

#include <QPainter>
#include <QPen>

#include "app/Library/GridMetrics.hpp"

namespace korvanta::app {

GridLines::GridLines(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(false);
    connect(this, &GridLines::changed, this, [this] { update(); });
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void GridLines::setColumns(int columns) {
    if (columns != columns_) {
        columns_ = columns;
        emit changed();
    }
}

void GridLines::setRowHeight(double height) {
    if (height != rowHeight_) {
        rowHeight_ = height;
        emit changed();
    }
}

void GridLines::setColor(const QColor& color) {
    if (color != color_) {
        color_ = color;
        emit changed();
    }
}

void GridLines::paint(QPainter* painter) {
    const auto lines = GridMetrics::emptyLines(width(), height(), columns_, rowHeight_);
    if (lines.empty()) {
        return;
    }
    painter->setPen(QPen(color_, 1));
    painter->drawLines(lines.data(), static_cast<int>(lines.size()));
}

} // namespace korvanta::app
