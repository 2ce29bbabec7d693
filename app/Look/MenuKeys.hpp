#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

namespace korvanta::app {

// The keys that reach an item's menu, as GNOME has them: Shift+F10 and the Menu key open the
// context menu of the item with the keyboard's focus, F2 renames it (Shift, Ctrl, Alt or Super
// held with the Menu key or F2, or anything but Shift with F10, make other keys). A view asks
// here from its key handler and opens its menu with the menu's `popupByKeys`, which hangs it at
// the item (`place`) with its first entry current.
class MenuKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    enum class Ask { none, menu, rename };

    // A part up to this tall (a row, a chip, a text cursor), or at least twice as wide as it is
    // tall (a list's row), gets a menu opened by keys under it; anything else (an icon) at its
    // centre, where a right click on it would most likely fall.
    static constexpr double rowHeight = 48;
    // How far under a row such a menu hangs, and how far in from its left edge.
    static constexpr double gap = 4;
    static constexpr double inset = 8;
    // The room a menu keeps from the window's edges.
    static constexpr double margin = 8;

    explicit MenuKeys(QObject* parent = nullptr) : QObject(parent) {}

    static Ask ask(int key, Qt::KeyboardModifiers modifiers);
    Q_INVOKABLE static bool opensMenu(int key, int modifiers);
    Q_INVOKABLE static bool renames(int key, int modifiers);
    // Where the top-left corner of a `menu`-sized menu opened by keys goes, in an item's
    // coordinates, for the item's own part `frame` (the whole item, the icon's square of a grid
    // cell, a text cursor); the item's origin lies at `origin` in a window of `window` size. Under
    // a row, 8 in from its left, or at the centre of an icon; a menu that would run past the
    // window's bottom (less the margin) opens above the row, or upward from the icon's centre, and
    // one that would run past its right edge moves left; neither past the top or left margin (a
    // window of no size keeps nothing in).
    Q_INVOKABLE static QPointF place(const QRectF& frame, const QSizeF& menu, const QPointF& origin,
                                     const QSizeF& window);
};

} // namespace korvanta::app
