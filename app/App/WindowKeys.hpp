#pragma once

#include <QObject>
#include <QString>

class QQmlEngine;
class QJSEngine;

namespace korvanta::app {

// The project window's command keys, by command name, and their texts as menus and tooltips
// show them ("Ctrl+Alt+S"). Ctrl stands where the command key would, Ctrl+Alt where control and
// command would be held together.
class WindowKeys : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    static WindowKeys* create(QQmlEngine*, QJSEngine*);

    // The portable key sequence of a command ("Ctrl+Alt+S"); empty for a command without one.
    Q_INVOKABLE static QString sequence(const QString& command);
    // The sequence as the desktop writes it.
    Q_INVOKABLE static QString text(const QString& command);
};

} // namespace korvanta::app
