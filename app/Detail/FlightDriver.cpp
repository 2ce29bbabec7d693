/*
 * Carries a flight from the model to the view's animation and back. follow takes the flight in
 * and, when it is new, emits started; the view then feeds setProgress, each new value of which
 * recomputes the effect, and calls ended, which queues the landing. FlightRun decides what to
 * animate and whether an end still counts, while FlightEffect turns the progress into scale,
 * offset and opacity.
 */
#include "app/Detail/FlightDriver.hpp"

#include <cmath>

#include <QMetaObject>

#include "app/Detail/IconFlightMotion.hpp"

namespace korvanta::app {

namespace {

// Rounds rather than truncates, so a product just under a whole number does not lose a
// millisecond.
int milliseconds(double seconds) { return static_cast<int>(std::lround(seconds * 1000)); }

} // namespace

FlightDriver::FlightDriver(QObject* parent) : QObject(parent) {}

void FlightDriver::setDrawn(bool drawn) {
    if (drawn_ == drawn) {
        return;
    }
    drawn_ = drawn;
    emit drawnChanged();
}

void FlightDriver::setProgress(double progress) {
    if (!std::isfinite(progress) || progress == progress_) {
        return;
    }
    progress_ = progress;
    recompute();
}

void FlightDriver::setReduceMotion(bool reduce) {
    if (reduceMotion_ == reduce) {
        return;
    }
    reduceMotion_ = reduce;
    recompute();
}

void FlightDriver::follow(const std::optional<IconFlight>& flight, const CellFrame& home) {
    const bool changed = flight_ != flight;
    flight_ = flight;
    if (!flight_) {
        // No flight: the render rests whole where it is, and the next flight starts from there.
        progress_ = FlightRun::startProgress(flight_);
    }
    if (!drawn_) {
        // follow can come again with the same flight before its landing is through; the remembered
        // id keeps it from landing twice.
        if (flight && landing_ != flight->id) {
            landing_ = flight->id;
            landSoon(*flight);
        }
        if (changed) {
            recompute();
        }
        return;
    }
    const auto animation = run_.follow(flight, progress_);
    if (!animation) {
        if (changed) {
            recompute();
        }
        return;
    }
    // The home frame is taken only when an animation starts, so later calls for the same flight do
    // not shift its path.
    home_ = home;
    // Set before started goes out, so the render already stands at the animation's first value.
    progress_ = animation->from;
    recompute();
    emit started(QString::fromStdString(animation->flight), animation->from, animation->to,
                 milliseconds(IconFlightMotion::seconds(animation->motion)), IconFlightMotion::curve(animation->motion));
}

void FlightDriver::ended(const QString& flight) {
    const std::string id = flight.toStdString();
    // run_.ended comes first because it also marks the flight as landed. The flight must still be
    // the current one too, or an old end would land a newer flight.
    if (!run_.ended(id) || !flight_ || flight_->id != id) {
        return;
    }
    landSoon(*flight_);
}

// Queued, so `land` runs from the event loop and not inside follow or ended. The flight is
// captured by copy, and the call is dropped if the driver is destroyed first.
void FlightDriver::landSoon(const IconFlight& flight) {
    QMetaObject::invokeMethod(
        this,
        [this, flight] {
            if (land) {
                land(flight);
            }
        },
        Qt::QueuedConnection);
}

QVariantMap FlightDriver::arrival(bool shown, double delay) const {
    const Arrival a = Arrival::of(shown, delay, reduceMotion_);
    const auto kind = shown ? IconFlightMotion::Kind::text : IconFlightMotion::Kind::textOut;
    return {{QStringLiteral("opacity"), a.opacity},
            {QStringLiteral("offset"), a.offset},
            {QStringLiteral("delay"), milliseconds(a.delay)},
            {QStringLiteral("duration"), milliseconds(a.seconds)},
            {QStringLiteral("easing"), QVariant::fromValue(IconFlightMotion::curve(kind))}};
}

QVariantMap FlightDriver::gridFade() const {
    const auto kind = IconFlightMotion::Kind::gridFade;
    return {{QStringLiteral("duration"), milliseconds(IconFlightMotion::seconds(kind))},
            {QStringLiteral("easing"), QVariant::fromValue(IconFlightMotion::curve(kind))}};
}

void FlightDriver::recompute() {
    const FlightEffect next =
        FlightEffect::of(flight_.has_value(), flight_ ? flight_->cell : std::nullopt, home_, progress_, reduceMotion_);
    effect_ = next;
    // Sent even when the effect is equal, because progress and flying notify through the same
    // signal.
    emit effectChanged();
}

} // namespace korvanta::app
