#pragma once

#include <QJSValue>
#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace korvanta::app {

// What QML asks of a window's panels (PanelFocus): `Panels.whenFree(thing, work)` runs `work`
// now when no modal panel is up in the window of `thing` (an item, or a popup), else once none
// is. Work for a window without a panel keeper runs at once; for a thing not in a window yet,
// once the event loop has turned. GUI thread only.
class Panels : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Panels(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE void whenFree(QObject* thing, const QJSValue& work);
    // Whether `item` is `root` or lies under it (false when either is none).
    Q_INVOKABLE bool inside(QQuickItem* item, QQuickItem* root) const;
    // Where the focus given back to `item` in the window of `host` goes: `item`, or, when it lay
    // in a panel that has closed since (a menu entry, out of the window now), where that panel
    // gives the focus back (PanelFocus).
    Q_INVOKABLE QQuickItem* returnTarget(QQuickItem* host, QQuickItem* item) const;
};

} // namespace korvanta::app
