/*
 * Connects the wrapping flow to the Qt Quick scene: changes to the children, the spacing or the
 * width all lead to `relayout`, which ends in `updatePolish`. That pass collects the visible
 * children, has the flow measure and place them, and writes back this item's implicit size and
 * each collected child's geometry.
 */
#include "app/Look/ChipFlowLayout.hpp"

#include <limits>
#include <optional>
#include <vector>

#include <QQuickWindow>

#include "app/Look/ChipFlow.hpp"

namespace korvanta::app {

ChipFlowLayout::ChipFlowLayout(QQuickItem* parent) : QQuickItem(parent) {}

void ChipFlowLayout::setSpacing(double spacing) {
    if (spacing == spacing_) {
        return;
    }
    spacing_ = spacing;
    emit spacingChanged();
    relayout();
}

void ChipFlowLayout::relayout() {
    // A shown window lays out once per frame; elsewhere (building, hidden windows) at once.
    if (window() != nullptr && window()->isVisible()) {
        // `polish` only schedules the pass, so many changes within one frame cost one layout.
        polish();
    } else {
        updatePolish();
    }
}

// Implicit sizes are watched rather than actual ones, because the layout sets the actual sizes
// itself.
void ChipFlowLayout::watch(QQuickItem* child) {
    connect(child, &QQuickItem::implicitWidthChanged, this, &ChipFlowLayout::relayout);
    connect(child, &QQuickItem::implicitHeightChanged, this, &ChipFlowLayout::relayout);
    connect(child, &QQuickItem::visibleChanged, this, &ChipFlowLayout::relayout);
}

void ChipFlowLayout::itemChange(ItemChange change, const ItemChangeData& data) {
    if (change == ItemChildAddedChange && data.item != nullptr) {
        watch(data.item);
        relayout();
    } else if (change == ItemChildRemovedChange && data.item != nullptr) {
        // A removed child may live on under another parent; its changes must no longer lay out
        // this item.
        disconnect(data.item, nullptr, this, nullptr);
        relayout();
    }
    QQuickItem::itemChange(change, data);
}

void ChipFlowLayout::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Height has no say in the wrapping. Skipping it also keeps the implicit height set by
    // `updatePolish` from starting another pass.
    if (newGeometry.width() != oldGeometry.width()) {
        relayout();
    }
}

void ChipFlowLayout::updatePolish() {
    std::vector<QQuickItem*> items;
    std::vector<QSizeF> sizes;
    for (QQuickItem* child : childItems()) {
        if (!child->isVisible()) {
            // Hidden children take neither room nor spacing; `visibleChanged` brings them back
            // into the flow.
            continue;
        }
        // An item without an implicit size, such as a plain rectangle, keeps the size it was
        // given.
        const double w = child->implicitWidth() > 0 ? child->implicitWidth() : child->width();
        const double h = child->implicitHeight() > 0 ? child->implicitHeight() : child->height();
        items.push_back(child);
        sizes.emplace_back(w, h);
    }
    const ChipFlow flow(spacing_);
    // `widthValid` is true only for a width that was set explicitly. The item's own implicit width
    // must not count as an offer, or the flow would wrap at the result of its last pass.
    const std::optional<double> offered = widthValid() ? std::optional<double>(width()) : std::nullopt;
    const QSizeF needed = flow.measure(sizes, offered);
    setImplicitSize(needed.width(), needed.height());
    const QRectF bounds(0, 0, offered ? *offered : std::numeric_limits<double>::infinity(), needed.height());
    // Same sizes and same width as in `measure`, so the rows match the implicit size just set.
    const auto points = flow.place(sizes, bounds);
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i]->setPosition(points[i]);
        items[i]->setSize(sizes[i]);
    }
}

} // namespace korvanta::app
