#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QString>
#include <QTest>

namespace korvanta::test {

// The two keys that open the context menu of the item with the keyboard's focus.
enum class MenuKey { shiftF10, menu };

inline const char* nameOf(MenuKey key) { return key == MenuKey::shiftF10 ? "Shift+F10" : "the Menu key"; }

inline void press(QQuickWindow* window, MenuKey key) {
    if (key == MenuKey::shiftF10) {
        QTest::keyClick(window, Qt::Key_F10, Qt::ShiftModifier);
    } else {
        QTest::keyClick(window, Qt::Key_Menu);
    }
}

// Types `text` (plain ASCII) into the window, key by key.
inline void type(QQuickWindow* window, const char* text) {
    for (const char* at = text; *at != '\0'; ++at) {
        QTest::keyClick(window, *at);
    }
}

// Whether the object is a pop-up menu that is open now.
inline bool openMenu(const QObject* object) {
    return object != nullptr && object->inherits("QQuickMenu") && object->property("opened").toBool();
}

// The open pop-up menu of an item or any item under it: the popup whose own item it is.
inline QObject* menuUnder(QQuickItem* item) {
    if (openMenu(item->parent())) {
        return item->parent();
    }
    for (QQuickItem* child : item->childItems()) {
        if (QObject* menu = menuUnder(child)) {
            return menu;
        }
    }
    return nullptr;
}

// The open pop-up menu of the window (none while no menu is open), wherever it was declared
// (delegates are no children of the window): open, its item hangs in the window's overlay.
inline QObject* shownMenu(QQuickWindow* window) {
    QQuickItem* root = window->contentItem();
    while (root->parentItem() != nullptr) {
        root = root->parentItem();
    }
    return menuUnder(root);
}

// The menu's entry at `index`, and the one with the keyboard's focus (none when no entry of
// the menu has it).
inline QQuickItem* entryAt(QObject* menu, int index) {
    QQuickItem* entry = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, index));
    return entry;
}

inline QQuickItem* focusedEntry(QQuickWindow* window, QObject* menu) {
    QQuickItem* focus = window->activeFocusItem();
    const int count = menu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        if (QQuickItem* entry = entryAt(menu, i); entry != nullptr && entry == focus) {
            return entry;
        }
    }
    return nullptr;
}

// The text of the entry with the keyboard's focus, highlighted as the current one; empty when
// none is.
inline QString currentEntry(QQuickWindow* window, QObject* menu) {
    QQuickItem* entry = focusedEntry(window, menu);
    if (entry == nullptr || !entry->property("highlighted").toBool()) {
        return {};
    }
    return entry->property("text").toString();
}

// The menu's frame in the window.
inline QRectF menuFrame(QObject* menu) {
    auto* item = menu->property("contentItem").value<QQuickItem*>();
    QQuickItem* popup = item != nullptr ? item->parentItem() : nullptr;
    return popup != nullptr ? popup->mapRectToScene(QRectF(0, 0, popup->width(), popup->height())) : QRectF();
}

// Whether the menu hangs at `frame` (a part of the window), as a menu opened by keys on that part
// stands: its top-left corner inside the frame or just under it, or, where the room below was
// too short, its bottom-left corner inside it or just above it.
inline bool hangsAt(QObject* menu, const QRectF& frame) {
    const QRectF shown = menuFrame(menu);
    const QRectF near = frame.adjusted(-1, -12, 1, 12);
    return near.contains(shown.topLeft()) || near.contains(shown.bottomLeft());
}

inline QRectF sceneFrame(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

} // namespace korvanta::test
