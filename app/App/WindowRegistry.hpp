#pragma once

#include <map>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

class QQmlEngine;
class QQuickWindow;
class QWindow;

namespace korvanta::app {

// The application's two windows, found and opened by identifier: "main" (the project window)
// and "settings". Each is made once, from its QML file, with the given initial properties, and
// carries its identifier as its object name. A window other than "main" that closes with the
// keyboard's focus gives it back to the main window.
class WindowRegistry : public QObject {
    Q_OBJECT

public:
    WindowRegistry(QQmlEngine& engine, QObject* parent = nullptr);
    ~WindowRegistry() override;

    // What "main" and "settings" are made from.
    void define(const QString& id, const QUrl& source, const QVariantMap& properties);
    // Flags the main window gets before it is first shown (a background launch keeps it behind).
    void setBackground(bool background) { background_ = background; }

    // The window, when it has been made.
    QQuickWindow* window(const QString& id) const;
    // Makes the window when needed, shows it and brings it forward (a background launch does
    // not bring the main window forward). Returns it; none when its QML fails to load.
    Q_INVOKABLE QQuickWindow* open(const QString& id);

signals:
    void loadFailed(const QString& id, const QString& errors);

private:
    void giveBackFocus(const QWindow* closed);

    struct Definition {
        QUrl source;
        QVariantMap properties;
    };
    QQmlEngine& engine_;
    std::map<QString, Definition> definitions_;
    std::map<QString, QPointer<QQuickWindow>> windows_;
    bool background_ = false;
};

} // namespace korvanta::app
