#include "app/Look/MenuAnchor.hpp"

#include <algorithm>

#include <QMetaObject>
#include <QQuickWindow>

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
    // Left edges aligned, unless the menu would run past the window's right edge: then it moves
    // left (never past the window's left margin) rather than being cut narrower.
    double x = 0;
    if (QQuickWindow* window = item_->window(); window != nullptr && window->width() > 0) {
        constexpr double margin = 8;
        const double width = menu->property("implicitWidth").toDouble();
        const double left = item_->mapToScene(QPointF(0, 0)).x();
        const double overflow = left + width - (window->width() - margin);
        if (overflow > 0) {
            x = std::max(-overflow, margin - left);
        }
    }
    menu->setProperty("x", x);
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
