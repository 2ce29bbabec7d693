#pragma once

#include <QColor>
#include <QQuickPaintedItem>

namespace korvanta::app {

// The walkthrough backdrop's lattice drawn once per size: hairlines one cell apart, the item's
// centre in the middle of a cell. The view makes it one cell wider than the space on each side
// and slides it by its position, so a step redraws nothing.
class LatticeItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit LatticeItem(QQuickItem* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    void paint(QPainter* painter) override;

    // How far the drawing moves for the lattice's shift (the remainder by a cell), and the shift
    // on the step at `index`.
    Q_INVOKABLE static double slide(double shift);
    Q_INVOKABLE static double shiftFor(int index, bool reduceMotion);
    Q_INVOKABLE static double pitch();
    // Crosshair `number`'s offset from the backdrop's centre, and its fade-in delay in seconds.
    Q_INVOKABLE static QPointF crosshair(int number);
    Q_INVOKABLE static double crosshairDelay(int number);

signals:
    void colorChanged();

protected:
    void geometryChange(const QRectF& next, const QRectF& previous) override;

private:
    QColor color_ = QColor(255, 255, 255, 14);
};

} // namespace korvanta::app
