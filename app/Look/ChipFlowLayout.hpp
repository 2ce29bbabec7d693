#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace korvanta::app {

// Lays its visible children out with `ChipFlow`: each at its implicit size, wrapping within
// the item's width when a width is set, in one row otherwise. Its implicit size is what the
// flow needs.
class ChipFlowLayout : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(ChipFlow)
    Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)

public:
    explicit ChipFlowLayout(QQuickItem* parent = nullptr);

    double spacing() const { return spacing_; }
    void setSpacing(double spacing);

signals:
    void spacingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;

private:
    void watch(QQuickItem* child);
    void relayout();

    double spacing_ = 6;
};

} // namespace korvanta::app
