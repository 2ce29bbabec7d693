#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace korvanta::app {

// Where a menu hangs from: a view keeps one anchor for its life, sets `item` to itself (or to
// the row that was clicked) and pops its menu with `pop`. `shown` is the menu on screen, cleared
// before each pop and again when that menu closes.
class MenuAnchor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(QObject* shown READ shown NOTIFY shownChanged)

public:
    explicit MenuAnchor(QObject* parent = nullptr) : QObject(parent) {}

    QQuickItem* item() const { return item_; }
    void setItem(QQuickItem* item);
    QObject* shown() const { return shown_; }

    // Shows `menu` (a popup) with its top-left corner `gap` + 5 below the anchor's bottom edge,
    // left edges aligned; a menu that would run past the window's right edge (less 8) moves left. Without an anchor item (never set, or gone) nothing is shown and the
    // answer is false.
    Q_INVOKABLE bool pop(QObject* menu, double gap);

signals:
    void itemChanged();
    void shownChanged();

private slots:
    void menuClosed();

private:
    void setShown(QObject* menu);

    QPointer<QQuickItem> item_;
    QPointer<QObject> shown_;
};

} // namespace korvanta::app
