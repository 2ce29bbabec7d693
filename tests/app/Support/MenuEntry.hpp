#pragma once

#include <QObject>
#include <QQuickItem>
#include <QString>

namespace korvanta::test {

// The item of an open Qt Quick menu (a KitMenu) whose text is `title`; nothing for none.
inline QQuickItem* menuEntry(QObject* menu, const QString& title) {
    const int count = menu != nullptr ? menu->property("count").toInt() : 0;
    for (int i = 0; i < count; ++i) {
        QQuickItem* entry = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
        if (entry != nullptr && entry->property("text").toString() == title) {
            return entry;
        }
    }
    return nullptr;
}

} // namespace korvanta::test
