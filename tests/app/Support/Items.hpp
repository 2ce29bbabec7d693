#pragma once

#include <memory>

#include <QPoint>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>
#include <gtest/gtest.h>

namespace korvanta::test {

// The item of that name anywhere under `root` in the item tree (popups' contents included: they
// hang under the window's overlay); nothing when there is none.
inline QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (root == nullptr) {
        return nullptr;
    }
    if (root->objectName() == name) {
        return root;
    }
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// An item made from QML text that imports QtQuick; nothing, and a test failure with the
// component's errors, when it does not load.
inline std::unique_ptr<QQuickItem> makeItem(QQmlEngine& engine, const char* qml) {
    QQmlComponent component(&engine);
    component.setData(QByteArray("import QtQuick\n") + qml, QUrl("qrc:/ItemsTest.qml"));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
    if (!root) {
        ADD_FAILURE() << component.errorString().toStdString();
    }
    return root;
}

// An item's object name, "none" for no item.
inline QString nameOf(const QQuickItem* item) { return item != nullptr ? item->objectName() : QStringLiteral("none"); }

inline QQuickItem* findItem(QQuickWindow* window, const char* name) {
    return findItem(window->contentItem(), QString::fromLatin1(name));
}

// Every item of that name under `root`, in tree order.
inline QList<QQuickItem*> findItems(QQuickItem* root, const QString& name) {
    QList<QQuickItem*> found;
    if (root == nullptr) {
        return found;
    }
    if (root->objectName() == name) {
        found.append(root);
    }
    for (QQuickItem* child : root->childItems()) {
        found.append(findItems(child, name));
    }
    return found;
}

inline QPoint centreOf(const QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// A press and release of the left button in the middle of the item, as the window gets them.
inline void clickItem(QQuickWindow* window, const QQuickItem* item) {
    QTest::mouseMove(window, centreOf(item));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(item));
}

// Whether the item and every item above it are visible and not fully transparent.
inline bool showing(const QQuickItem* item) {
    for (const QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
        if (!at->isVisible() || at->opacity() <= 0) {
            return false;
        }
    }
    return item != nullptr;
}

} // namespace korvanta::test
