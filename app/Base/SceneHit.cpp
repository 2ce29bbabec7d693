/*
 * Finds the item under a scene point by a depth-first walk: an item's children are tried from the
 * top-most down before the item itself, and the first match ends the search.
 */
#include "app/Base/SceneHit.hpp"

#include <algorithm>

#include <QQuickItem>

namespace korvanta::app {

bool SceneHit::isPopupLayer(const QQuickItem* item) { return item->inherits("QQuickOverlay"); }

QQuickItem* SceneHit::topItemAt(QQuickItem* item, QPointF scene) {
    if (item == nullptr || !item->isVisible() || item->opacity() <= 0) {
        return nullptr;
    }
    const QPointF local = item->mapFromScene(scene);
    const bool inside = item->contains(local);
    // An item that does not clip may have children drawn outside its own bounds, so a miss ends
    // the search only for a clipping one.
    if (!inside && item->clip()) {
        return nullptr;
    }
    // Children in the order they are drawn: by z, then as added; the top-most first.
    auto children = item->childItems();
    std::stable_sort(children.begin(), children.end(), [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); });
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        if (QQuickItem* found = topItemAt(*it, scene)) {
            return found;
        }
    }
    if (inside && !isPopupLayer(item) &&
        (item->flags().testFlag(QQuickItem::ItemHasContents) || item->acceptHoverEvents() ||
         item->acceptedMouseButtons() != Qt::NoButton)) {
        return item;
    }
    return nullptr;
}

} // namespace korvanta::app
