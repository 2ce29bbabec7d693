#pragma once

#include <QFont>
#include <QMetaType>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace korvanta::app {

// A named kind of text: its size in logical pixels, its weight and its tracking (extra letter
// spacing in pixels; negative tightens). The twelve roles are constants.
class TextRole {
    Q_GADGET
    QML_VALUE_TYPE(textRole)
    Q_PROPERTY(double size MEMBER size CONSTANT)
    Q_PROPERTY(int weight READ weightValue CONSTANT)
    Q_PROPERTY(double tracking MEMBER tracking CONSTANT)

public:
    double size = 13;
    QFont::Weight weight = QFont::Normal;
    double tracking = 0;

    int weightValue() const { return weight; }
    friend bool operator==(const TextRole&, const TextRole&) = default;

    static const TextRole body;
    static const TextRole bodyMedium;
    static const TextRole heading;
    static const TextRole title;
    static const TextRole label;
    static const TextRole caption;
    static const TextRole small;
    static const TextRole section;
    static const TextRole count;
    static const TextRole badge;
    static const TextRole button;
    static const TextRole micro;
};

// The roles for QML, under the name `TextRole`: `font: Theme.font(TextRole.body)`.
class TextRoles : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TextRole)
    QML_SINGLETON
    Q_PROPERTY(korvanta::app::TextRole body READ body CONSTANT)
    Q_PROPERTY(korvanta::app::TextRole bodyMedium READ bodyMedium CONSTANT)
    Q_PROPERTY(korvanta::app::TextRole heading READ heading CONSTANT)
    Q_PROPERTY(korvanta::app::TextRole title READ title CONSTANT)
    Q_PROPERTY(korvanta::app::TextRole label READ label CONSTANT)
    Q_PROPERTY(korvanta::app::TextRole caption READ caption CONSTANT)
    Q_PROPERTY(korvanta::app::TextRole small READ small CONSTANT)
    Q_PROPERTY(korvanta::app::TextRole section READ section CONSTANT)
    Q_PROPERTY(korvanta::app::TextRole count READ count CONSTANT)
    Q_PROPERTY(korvanta::app::TextRole badge READ badge CONSTANT)
    Q_PROPERTY(korvanta::app::TextRole button READ button CONSTANT)
    Q_PROPERTY(korvanta::app::TextRole micro READ micro CONSTANT)

public:
    explicit TextRoles(QObject* parent = nullptr) : QObject(parent) {}
    static TextRole body() { return TextRole::body; }
    static TextRole bodyMedium() { return TextRole::bodyMedium; }
    static TextRole heading() { return TextRole::heading; }
    static TextRole title() { return TextRole::title; }
    static TextRole label() { return TextRole::label; }
    static TextRole caption() { return TextRole::caption; }
    static TextRole small() { return TextRole::small; }
    static TextRole section() { return TextRole::section; }
    static TextRole count() { return TextRole::count; }
    static TextRole badge() { return TextRole::badge; }
    static TextRole button() { return TextRole::button; }
    static TextRole micro() { return TextRole::micro; }
};

} // namespace korvanta::app
