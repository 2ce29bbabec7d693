#include "app/Detail/CarouselScroller.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QVariant>

namespace korvanta::app {

CarouselScroller::CarouselScroller(QObject* parent) : QObject(parent) {
    now = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    frames_.setTimerType(Qt::PreciseTimer);
    frames_.setInterval(16);
    connect(&frames_, &QTimer::timeout, this, &CarouselScroller::tick);
}

double CarouselScroller::curve(double t) {
    double low = 0;
    double high = 1;
    for (int i = 0; i < 24; ++i) {
        const double f = (low + high) / 2;
        const double x = 3 * (1 - f) * (1 - f) * f * 0.32 + 3 * (1 - f) * f * f * 0 + f * f * f;
        if (x < t) {
            low = f;
        } else {
            high = f;
        }
    }
    const double f = (low + high) / 2;
    return 3 * (1 - f) * (1 - f) * f * 0.72 + 3 * (1 - f) * f * f * 1 + f * f * f;
}

void CarouselScroller::setSlotHeight(double height) { slotHeight_ = std::isfinite(height) ? std::max(height, 1.0) : 1; }

double CarouselScroller::viewOffset() const { return view_ ? view_->property("contentY").toDouble() : 0; }

void CarouselScroller::write(double y) {
    if (!view_) {
        return;
    }
    writing_ = true;
    view_->setProperty("contentY", y);
    writing_ = false;
}

void CarouselScroller::move(double target, bool animated) {
    if (!view_ || !std::isfinite(target)) {
        return;
    }
    from_ = viewOffset();
    to_ = target;
    if (animated && std::abs(to_ - from_) > 0.5) {
        started_ = now();
        if (!frames_.isActive()) {
            frames_.start();
        }
        return;
    }
    frames_.stop();
    write(to_);
}

void CarouselScroller::tick() {
    const double t = std::min((now() - started_) / duration, 1.0);
    write(from_ + (to_ - from_) * curve(t));
    if (t >= 1) {
        frames_.stop();
    }
}

void CarouselScroller::stop() { frames_.stop(); }

} // namespace korvanta::app
