#include "app/Look/Panels.hpp"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include "app/Look/PanelFocus.hpp"

namespace korvanta::app {

namespace {

// The window an item is in, or the window of the item a popup hangs on.
QQuickWindow* windowOf(QObject* thing) {
    auto* item = qobject_cast<QQuickItem*>(thing);
    if (item == nullptr && thing != nullptr) {
        item = thing->property("parent").value<QQuickItem*>();
    }
    return item != nullptr ? item->window() : nullptr;
}

void run(QJSValue work) {
    const QJSValue result = work.call();
    if (result.isError()) {
        qWarning("a panel's work failed: %s", qPrintable(result.toString()));
    }
}

} // namespace

bool Panels::inside(QQuickItem* item, QQuickItem* root) const { return PanelFocus::inside(item, root); }

QQuickItem* Panels::returnTarget(QQuickItem* host, QQuickItem* item) const {
    PanelFocus* keeper = host != nullptr ? PanelFocus::of(host->window()) : nullptr;
    return keeper != nullptr ? keeper->resolved(item) : item;
}

void Panels::whenFree(QObject* thing, const QJSValue& work) {
    if (!work.isCallable()) {
        return;
    }
    if (PanelFocus* keeper = PanelFocus::of(windowOf(thing))) {
        keeper->whenFree([work] { run(work); });
        return;
    }
    if (thing != nullptr && windowOf(thing) == nullptr) {
        // Made this moment and not in its window yet (a panel completed before its host was
        // placed): asked again once it is.
        QMetaObject::invokeMethod(
            this,
            [self = QPointer<Panels>(this), on = QPointer<QObject>(thing), work] {
                if (!self || !on) {
                    return;
                }
                if (PanelFocus* keeper = PanelFocus::of(windowOf(on))) {
                    keeper->whenFree([work] { run(work); });
                } else {
                    run(work);
                }
            },
            Qt::QueuedConnection);
        return;
    }
    run(work);
}

} // namespace korvanta::app
