#pragma once

#include <QColor>
#include <QQuickPaintedItem>

namespace korvanta::app {

// The grid's hairlines carried on below its last row, over the rest of the page: one column
// line at the end of each column and one row line every `rowHeight` points (GridMetrics::
// emptyLines). Takes no input.
class GridLines : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY changed)
    Q_PROPERTY(double rowHeight READ rowHeight WRITE setRowHeight NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)

public:
    explicit GridLines(QQuickItem* parent = nullptr);

    int columns() const { return columns_; }
    void setColumns(int columns);
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    int columns_ = 1;
    double rowHeight_ = 0;
    QColor color_;
};

} // namespace korvanta::app
