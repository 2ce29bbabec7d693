#pragma once

#include <QPixmap>
#include <QQuickPaintedItem>

namespace korvanta::app {

// The transparency pattern under a layer picture, drawn as one tiled pattern image (two 6-point
// cells by two, the top-left and bottom-right ones lighter) over a faint white fill, inside a
// rounded rectangle of `radius`. Takes no input.
class CheckerboardPattern : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY radiusChanged)

public:
    explicit CheckerboardPattern(QQuickItem* parent = nullptr);

    double radius() const { return radius_; }
    void setRadius(double radius);

    // The pattern's tile at `scale` pixels per point.
    static QPixmap tile(double scale);

    void paint(QPainter* painter) override;

signals:
    void radiusChanged();

private:
    double radius_ = 0;
};

} // namespace korvanta::app
