#pragma once

#include <QColor>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace korvanta::app {

// The button styles' rules for QML: the controls of this module bind to these and draw.
class Styles : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Styles(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE static QColor quietFill(bool on, double rest, bool pressed, bool hovering);
    Q_INVOKABLE static QColor quietLabel(bool on);

    Q_INVOKABLE static double iconRadius(double height);
    Q_INVOKABLE static QColor iconForeground(bool active, bool dimmed, bool enabled, bool hovering);
    Q_INVOKABLE static double iconPlate(bool active, bool enabled, bool pressed, bool hovering);

    // `padding` is a number, or undefined for the style's own choice.
    Q_INVOKABLE static double capsulePadding(double height, const QVariant& padding);
    Q_INVOKABLE static QColor capsuleLabel(bool primary, bool destructive);
    Q_INVOKABLE static QColor capsuleFill(bool primary, bool destructive, bool pressed, bool hovering);

    Q_INVOKABLE static QColor segmentForeground(bool active, bool enabled, bool hovering);
    Q_INVOKABLE static double segmentPlate(bool active, bool enabled, bool pressed, bool hovering);
};

} // namespace korvanta::app
