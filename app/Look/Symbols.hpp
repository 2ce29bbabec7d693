#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace korvanta::app {

// The one table from the symbol names the views use ("folder.fill", "checkmark.circle.fill")
// to the SVG icons shipped with the application (Phosphor, MIT licence, beside the files).
class Symbols : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Symbols(QObject* parent = nullptr) : QObject(parent) {}

    // Every name of the table with its icon file (relative to the icons' folder).
    static const std::vector<std::pair<std::string_view, std::string_view>>& table();
    // The icon's resource path (":/..."), or nothing for a name the table lacks.
    static std::optional<QString> resourcePath(const QString& name);
    // The folder the icons are kept in, as a resource path.
    static QString folder();

    // An image source for QML: the icon tinted `color`; an unknown name gives an empty source.
    Q_INVOKABLE static QUrl source(const QString& name, const QColor& color);
    Q_INVOKABLE static QStringList names();
    Q_INVOKABLE static bool resolves(const QString& name) { return resourcePath(name).has_value(); }
};

} // namespace korvanta::app
