/*
 * Decides whether motion is reduced and supplies spring easing curves with matching durations. The
 * answer is worked out again in `update` whenever the stored setting or the desktop's reply
 * changes, and reducedChanged goes out only when it flips. The desktop is asked once, in the
 * background, so until it replies the environment and the setting decide alone. Springs are
 * snapped to a fixed set of dampings, because an easing curve accepts only a plain function.
 */
#include "app/Look/Motion.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <QCoreApplication>
#include <QJSEngine>
#include <QQmlEngine>
#include <QSettings>
#include <QStandardPaths>

namespace korvanta::app {

namespace {

Motion* theInstance = nullptr;

// Nothing is returned for empty or unknown text, which lets `decide` move on to its next source.
std::optional<bool> parseSwitch(const QString& text) {
    const QString value = text.trimmed().toLower();
    if (value == QLatin1String("1") || value == QLatin1String("true") || value == QLatin1String("yes") ||
        value == QLatin1String("on")) {
        return true;
    }
    if (value == QLatin1String("0") || value == QLatin1String("false") || value == QLatin1String("no") ||
        value == QLatin1String("off")) {
        return false;
    }
    return std::nullopt;
}

// The easing curve takes a plain function; the normalised curve of a spring depends on its
// damping alone (the response only scales time), so one function per damping step serves.
constexpr std::array<double, 11> dampingSteps{0.5, 0.55, 0.6, 0.65, 0.7, 0.75, 0.8, 0.85, 0.9, 0.95, 1.0};

template <std::size_t I>
qreal springCurve(qreal progress) {
    constexpr double damping = dampingSteps[I];
    // The spring is only within 0.001 of its target at the settling time, so the end is pinned to
    // exactly 1.
    if (progress >= 1) {
        return 1;
    }
    // The search takes about 4000 samples, so its result is kept for each damping step.
    static const double settle = Motion::settleSeconds(1.0, damping);
    return Motion::springValue(1.0, damping, progress * settle);
}

template <std::size_t... I>
constexpr std::array<QEasingCurve::EasingFunction, sizeof...(I)> curves(std::index_sequence<I...>) {
    return {&springCurve<I>...};
}

// Entry i belongs to dampingSteps[i], so an index from nearestStep fits both arrays.
constexpr auto springCurves = curves(std::make_index_sequence<dampingSteps.size()>());

// Values outside the table go to its ends: 0.2 gives 0.5 and 1.5 gives 1.0.
std::size_t nearestStep(double damping) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < dampingSteps.size(); ++i) {
        if (std::abs(dampingSteps[i] - damping) < std::abs(dampingSteps[best] - damping)) {
            best = i;
        }
    }
    return best;
}

} // namespace

Motion::Motion(QObject* parent) : QObject(parent) {
    const QSettings settings;
    if (const QVariant value = settings.value(QStringLiteral("reduceMotion")); value.isValid()) {
        setting_ = parseSwitch(value.toString());
    }
    update();
}

Motion::~Motion() {
    if (theInstance == this) {
        theInstance = nullptr;
    }
    if (gsettings_ != nullptr) {
        // Disconnecting first keeps the finished handler from running on a half-destroyed object
        // during the wait, which lasts a second at most.
        gsettings_->disconnect(this);
        gsettings_->kill();
        gsettings_->waitForFinished(1000);
    }
}

Motion* Motion::instance() {
    if (theInstance == nullptr) {
        // The application object is the parent and deletes the instance with itself.
        theInstance = new Motion(QCoreApplication::instance());
    }
    return theInstance;
}

Motion* Motion::create(QQmlEngine*, QJSEngine*) {
    Motion* motion = instance();
    // C++ callers share this object, so a QML engine must not delete it when it goes.
    QJSEngine::setObjectOwnership(motion, QJSEngine::CppOwnership);
    return motion;
}

bool Motion::decide(const QString& environment, std::optional<bool> setting, std::optional<bool> gnomeAnimations) {
    if (const auto fromEnvironment = parseSwitch(environment)) {
        return *fromEnvironment;
    }
    if (setting) {
        return *setting;
    }
    // The desktop's switch says whether animations are on, hence the negation. With no answer from
    // any source, motion stays.
    return gnomeAnimations.has_value() && !*gnomeAnimations;
}

void Motion::setSetting(std::optional<bool> reduce) {
    setting_ = reduce;
    QSettings settings;
    if (reduce) {
        settings.setValue(QStringLiteral("reduceMotion"), *reduce);
    } else {
        // Removing the key, rather than storing false, lets the desktop decide again after a
        // restart.
        settings.remove(QStringLiteral("reduceMotion"));
    }
    update();
}

void Motion::update() {
    const bool reduced = decide(qEnvironmentVariable("KORVANTA_REDUCE_MOTION"), setting_, gnomeAnimations_);
    if (reduced != reduced_) {
        reduced_ = reduced;
        emit reducedChanged();
    }
}

void Motion::askDesktop() {
    if (asked_) {
        return;
    }
    // Set before the search, so a missing program is not looked for again.
    asked_ = true;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (program.isEmpty()) {
        return;
    }
    gsettings_ = new QProcess(this);
    connect(gsettings_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        if (status == QProcess::NormalExit && code == 0) {
            // The output ends in a line break, which parseSwitch trims.
            gnomeAnimations_ = parseSwitch(QString::fromUtf8(gsettings_->readAllStandardOutput()));
            update();
        }
        // The process is still emitting this signal, so it cannot be deleted on the spot.
        gsettings_->deleteLater();
        gsettings_ = nullptr;
    });
    connect(gsettings_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A process that failed to start never emits finished, so it is cleaned up here; after a
        // crash, finished does follow and does the work.
        if (error == QProcess::FailedToStart && gsettings_ != nullptr) {
            gsettings_->deleteLater();
            gsettings_ = nullptr;
        }
    });
    gsettings_->start(program, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                                QStringLiteral("enable-animations")});
}

int Motion::duration(double seconds) const {
    // Written as a negation so that NaN also gives 0.
    if (reduced_ || !(seconds > 0)) {
        return 0;
    }
    return static_cast<int>(std::lround(seconds * 1000));
}

// Position at time `t` of a spring released at rest from 0 towards 1. For response 1, damping 1
// and t 0.5, omega * t is pi and the result is about 0.82.
double Motion::springValue(double response, double damping, double t) {
    if (t <= 0) {
        return 0;
    }
    const double omega = 2 * std::numbers::pi / std::max(response, 1e-3);
    const double zeta = std::clamp(damping, 0.05, 1.0);
    // Critical damping needs its own formula: omegaD would be 0 and the one below divides by it.
    if (zeta >= 1.0) {
        return 1 - std::exp(-omega * t) * (1 + omega * t);
    }
    const double omegaD = omega * std::sqrt(1 - zeta * zeta);
    return 1 - std::exp(-zeta * omega * t) * (std::cos(omegaD * t) + zeta * omega / omegaD * std::sin(omegaD * t));
}

double Motion::settleSeconds(double response, double damping) {
    // Walks forward in small steps and remembers the last time the spring was outside the band.
    const double step = response / 200;
    // A spring with little damping swings through the band and out again, so the last time outside
    // counts, not the first time inside. A response of 0 skips the loop and gives 0.
    double last = 0;
    for (double t = step; t < response * 20; t += step) {
        if (std::abs(1 - springValue(response, damping, t)) > 0.001) {
            last = t;
        }
    }
    return last + step;
}

QEasingCurve Motion::spring(double /*response*/, double damping) const {
    QEasingCurve curve;
    // The response is not needed here: it only stretches time, which springDuration covers.
    curve.setCustomType(springCurves[nearestStep(damping)]);
    return curve;
}

int Motion::springDuration(double response, double damping) const {
    // Uses the same snapped damping as `spring`, so length and curve match: 0.83 becomes 0.85 in
    // both.
    return duration(settleSeconds(response, dampingSteps[nearestStep(damping)]));
}

} // namespace korvanta::app
