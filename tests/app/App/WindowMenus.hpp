#pragma once

#include <QObject>
#include <QQuickWindow>

#include "tests/app/Support/EventLoop.hpp"

namespace korvanta::test {

// The window's menus are made the first time their button opens them: opens them once and closes
// them again, as a user who looked, so their commands can be found. Whether they were made.
inline bool makeWindowMenus(QQuickWindow* window) {
    if (window->findChild<QObject*>(QStringLiteral("rootMenu")) == nullptr) {
        QObject* button = window->findChild<QObject*>(QStringLiteral("menuButton"));
        if (button == nullptr) {
            return false;
        }
        QMetaObject::invokeMethod(button, "activated");
    }
    QObject* menu = window->findChild<QObject*>(QStringLiteral("rootMenu"));
    if (menu == nullptr) {
        return false;
    }
    QMetaObject::invokeMethod(menu, "dismiss");
    return waitUntil([&] { return !menu->property("visible").toBool(); });
}

} // namespace korvanta::test
