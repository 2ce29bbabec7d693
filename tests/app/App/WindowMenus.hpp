#pragma once

#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>

#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"

namespace korvanta::test {

// The window's menus are made the first time their button opens them: opens them once and closes
// them again, as a user who clicked the button and looked, so their commands can be found. Whether they were made.
inline bool makeWindowMenus(QQuickWindow* window) {
    if (window->findChild<QObject*>(QStringLiteral("rootMenu")) == nullptr) {
        auto* button = window->findChild<QQuickItem*>(QStringLiteral("menuButton"));
        if (button == nullptr) {
            return false;
        }
        clickItem(window, button);
    }
    QObject* menu = nullptr;
    waitUntil([&] { return (menu = window->findChild<QObject*>(QStringLiteral("rootMenu"))) != nullptr; }, 5000);
    if (menu == nullptr) {
        return false;
    }
    QMetaObject::invokeMethod(menu, "dismiss");
    return waitUntil([&] { return !menu->property("visible").toBool(); });
}

} // namespace korvanta::test
