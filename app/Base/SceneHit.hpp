#pragma once

#include <QPointF>

class QQuickItem;

namespace korvanta::app {

// What the pointer would meet at a point of a window's scene, found by walking the items as
// they are drawn.
class SceneHit {
public:
    // The top-most visible item at a scene point (in `root` or below it) that shows something or
    // takes the pointer. The pop-up layer counts only where one of its pop-ups lies: it spans the
    // window while any pop-up is open, yet a point off every pop-up goes to what lies under it
    // (a modal pop-up lays its dimmer over the window inside the layer, so that one still covers).
    static QQuickItem* topItemAt(QQuickItem* root, QPointF scene);
    // The layer pop-ups open in.
    static bool isPopupLayer(const QQuickItem* item);
};

} // namespace korvanta::app
