#include "app/Look/MenuAnchor.hpp"

#include <QMetaObject>

namespace korvanta::app {

void MenuAnchor::setItem(QQuickItem* item) {
    if (item_ == item) {
        return;
    }
    if (item_ != nullptr) {
        disconnect(item_, &QObject::destroyed, this, nullptr);
    }
    item_ = item;
    if (item != nullptr) {
        connect(item, &QObject::destroyed, this, [this] { emit itemChanged(); });
    }
    emit itemChanged();
}

void MenuAnchor::setShown(QObject* menu) {
    if (shown_ == menu) {
        return;
    }
    shown_ = menu;
    emit shownChanged();
}

bool MenuAnchor::pop(QObject* menu, double gap) {
    setShown(nullptr);
    if (item_ == nullptr || menu == nullptr) {
        return false;
    }
    menu->setProperty("parent", QVariant::fromValue<QQuickItem*>(item_));
    menu->setProperty("x", 0.0);
    menu->setProperty("y", item_->height() + gap + 5);
    setShown(menu);
    // The popup's `closed` signal ends what `shown` names.
    connect(menu, SIGNAL(closed()), this, SLOT(menuClosed()), Qt::UniqueConnection);
    connect(menu, &QObject::destroyed, this, &MenuAnchor::menuClosed, Qt::UniqueConnection);
    QMetaObject::invokeMethod(menu, "open");
    return true;
}

void MenuAnchor::menuClosed() {
    QObject* menu = sender();
    if (menu != nullptr) {
        disconnect(menu, nullptr, this, nullptr);
    }
    if (menu == nullptr || shown_ == menu || shown_ == nullptr) {
        setShown(nullptr);
    }
}

} // namespace korvanta::app
