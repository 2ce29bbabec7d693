#pragma once

#include <functional>
#include <optional>

#include <QEasingCurve>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "app/Detail/FlightEffect.hpp"
#include "app/Detail/FlightRun.hpp"
#include "app/Project/IconFlight.hpp"

namespace korvanta::app {

// The concept render's flight as the detail view draws it: follows the model's flight, asks the
// view to animate `progress` (started), gives the render's scale, offset and opacity for the
// progress, and lands each flight once its animation ends (ended). Until a view draws flights
// (`drawn` false) every flight lands as soon as it starts. GUI thread only.
class FlightDriver : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool drawn READ drawn WRITE setDrawn NOTIFY drawnChanged)
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY effectChanged)
    Q_PROPERTY(bool flying READ flying NOTIFY effectChanged)
    Q_PROPERTY(double scale READ scale NOTIFY effectChanged)
    Q_PROPERTY(double dx READ dx NOTIFY effectChanged)
    Q_PROPERTY(double dy READ dy NOTIFY effectChanged)
    Q_PROPERTY(double opacity READ opacity NOTIFY effectChanged)

public:
    explicit FlightDriver(QObject* parent = nullptr);

    bool drawn() const { return drawn_; }
    void setDrawn(bool drawn);
    double progress() const { return progress_; }
    void setProgress(double progress);
    bool flying() const { return flight_.has_value(); }
    const FlightEffect& effect() const { return effect_; }
    double scale() const { return effect_.scale; }
    double dx() const { return effect_.dx; }
    double dy() const { return effect_.dy; }
    double opacity() const { return effect_.opacity; }
    void setReduceMotion(bool reduce);

    // The model's flight is now `flight`; `home` is the render's frame where it rests, in the
    // content column's coordinates, measured now.
    void follow(const std::optional<IconFlight>& flight, const CellFrame& home);

    // The view's animation of `flight` ended (finished, stopped or replaced).
    Q_INVOKABLE void ended(const QString& flight);
    // How a piece of chrome stands: {opacity, offset, delay (ms), duration (ms), easing}.
    Q_INVOKABLE QVariantMap arrival(bool shown, double delay) const;
    // The grid page's fade while a flight exists: {duration (ms), easing}.
    Q_INVOKABLE QVariantMap gridFade() const;

    // Lands a flight on the model.
    std::function<void(const IconFlight&)> land;

signals:
    void drawnChanged();
    void effectChanged();
    // The view is to animate `progress` from `from` to `to` over `milliseconds` on `easing`,
    // then call ended(flight).
    void started(const QString& flight, double from, double to, int milliseconds, const QEasingCurve& easing);

private:
    void recompute();
    void landSoon(const IconFlight& flight);

    bool drawn_ = false;
    bool reduceMotion_ = false;
    double progress_ = 1;
    std::optional<IconFlight> flight_;
    CellFrame home_;
    FlightEffect effect_;
    FlightRun run_;
    // Without a view: the flight already handed back for landing.
    std::optional<std::string> landing_;
};

} // namespace korvanta::app
