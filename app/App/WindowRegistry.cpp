/*
 * Makes windows from QML on first request, keeps them by identifier and shows them again on later
 * requests. An identifier must be defined before it is opened, and the background flag must be set
 * before "main" is first made, because its window flags are applied only then. The registry
 * deletes the windows it made, but holds them through QPointer, so one destroyed elsewhere reads
 * as null and the next open makes it anew.
 */
#include "app/App/WindowRegistry.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace korvanta::app {

WindowRegistry::WindowRegistry(QQmlEngine& engine, QObject* parent) : QObject(parent), engine_(engine) {}

WindowRegistry::~WindowRegistry() {
    // A window on its way out hands nothing back.
    for (auto& [id, window] : windows_) {
        if (window) {
            window->disconnect(this);
        }
    }
    // Deletion waits until the windows are disconnected, since a visible window hides while it is
    // destroyed and would call giveBackFocus in the middle of teardown.
    for (auto& [id, window] : windows_) {
        delete window.data();
    }
}

// A later definition replaces the earlier one but leaves a window already made as it is.
void WindowRegistry::define(const QString& id, const QUrl& source, const QVariantMap& properties) {
    definitions_[id] = Definition{source, properties};
}

QQuickWindow* WindowRegistry::window(const QString& id) const {
    const auto found = windows_.find(id);
    return found == windows_.end() ? nullptr : found->second.data();
}

QQuickWindow* WindowRegistry::open(const QString& id) {
    QQuickWindow* window = this->window(id);
    if (window == nullptr) {
        const auto definition = definitions_.find(id);
        if (definition == definitions_.end()) {
            return nullptr;
        }
        QQmlComponent component(&engine_, definition->second.source);
        if (!component.isReady()) {
            // A file that does not load makes no window (Qt does not check this itself).
            emit loadFailed(id, component.errorString());
            return nullptr;
        }
        QObject* made = component.createWithInitialProperties(definition->second.properties);
        window = qobject_cast<QQuickWindow*>(made);
        // Null covers two cases: nothing was created, or the QML root is not a window. Deleting
        // the root suits both, as deleting null does nothing.
        if (window == nullptr) {
            delete made;
            emit loadFailed(id, component.errorString());
            return nullptr;
        }
        window->setObjectName(id);
        if (background_ && id == QLatin1String("main")) {
            window->setFlags(window->flags() | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnBottomHint);
        }
        windows_[id] = window;
        if (id != QLatin1String("main")) {
            // Closed, it hands the keyboard back to the main window.
            QWindow* closing = window;
            connect(window, &QWindow::visibleChanged, this, [this, closing](bool visible) {
                if (!visible) {
                    giveBackFocus(closing);
                }
            });
        }
    }
    if (window->visibility() == QWindow::Minimized) {
        window->showNormal();
    } else {
        window->show();
    }
    // In a background launch "main" is shown without being raised or activated; "settings" still
    // comes forward.
    if (!(background_ && id == QLatin1String("main"))) {
        window->raise();
        window->requestActivate();
    }
    return window;
}

void WindowRegistry::giveBackFocus(const QWindow* closed) {
    QQuickWindow* main = window(QStringLiteral("main"));
    // Only when the closed window had the keyboard (or nothing has it now): another application
    // in front keeps it.
    if (main == nullptr || background_ || !main->isVisible() || main->visibility() == QWindow::Minimized ||
        (QGuiApplication::focusWindow() != nullptr && QGuiApplication::focusWindow() != closed)) {
        return;
    }
    main->raise();
    main->requestActivate();
}

} // namespace korvanta::app
