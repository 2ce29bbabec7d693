#pragma once

#include <optional>

#include <QEasingCurve>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace korvanta::app {

// The motion curves of the application and its one reduce-motion flag, which every animation
// honours: with it set, durations are 0 and changes land at once.
//
// The flag comes from the first of: the environment's `KORVANTA_REDUCE_MOTION` ("1", "true",
// "yes" or "on" reduce; "0", "false", "no" or "off" do not), the setting "reduceMotion", and
// GNOME's `enable-animations` (read once, through `gsettings`, when that program is there and
// askDesktop() is called: the application asks once its window is on screen, so that no child
// process starts before it).
class Motion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool reduced READ reduced NOTIFY reducedChanged)

public:
    // No default constructor: QML then takes its singleton from create(), so QML and C++ share
    // the one instance (and its one flag).
    explicit Motion(QObject* parent);
    ~Motion() override;

    // The application's one instance (QML's singleton is the same object).
    static Motion* instance();
    static Motion* create(QQmlEngine*, QJSEngine*);

    bool reduced() const { return reduced_; }
    // Sets the setting's value (none: the setting is absent) and re-decides.
    void setSetting(std::optional<bool> reduce);

    // Asks GNOME for `enable-animations` in the background (once; later calls do nothing).
    void askDesktop();

    // A duration in milliseconds for `seconds`, or 0 when motion is reduced.
    Q_INVOKABLE int duration(double seconds) const;
    // An ease-out, ease-in-out curve (QML: `easing: Motion.easeOut`).
    Q_INVOKABLE QEasingCurve easeOut() const { return QEasingCurve(QEasingCurve::OutCubic); }
    Q_INVOKABLE QEasingCurve easeInOut() const { return QEasingCurve(QEasingCurve::InOutCubic); }
    // A spring of the given response (seconds) and damping fraction, as an easing curve over
    // `springDuration(...)` milliseconds: the spring's way from 0 to 1, settled at the end.
    Q_INVOKABLE QEasingCurve spring(double response, double damping) const;
    Q_INVOKABLE int springDuration(double response, double damping) const;

    // The spring's progress at `t` seconds (pure; 0 at 0, tending to 1).
    static double springValue(double response, double damping, double t);
    // Seconds until the spring stays within 0.1 % of its end.
    static double settleSeconds(double response, double damping);

    // The decision itself, for tests: environment text, setting, GNOME's answer.
    static bool decide(const QString& environment, std::optional<bool> setting, std::optional<bool> gnomeAnimations);

signals:
    void reducedChanged();

private:
    void update();

    bool reduced_ = false;
    std::optional<bool> setting_;
    std::optional<bool> gnomeAnimations_;
    QProcess* gsettings_ = nullptr;
    bool asked_ = false;
};

} // namespace korvanta::app
