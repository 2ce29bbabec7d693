/*
 * Keeps a window drawing for as long as somebody holds its clock, and stamps each animated frame
 * with a process-wide monotonic time. The cycle is: hold asks for a redraw, the window's
 * afterAnimating signal brings animated, which emits the time and queues nudge, and nudge asks for
 * the next redraw. Each request restarts the single-shot timer, so it fires only when no new
 * request followed within 100 ms.
 */
#include "app/Drive/FrameClock.hpp"

#include <cmath>

#include <QQuickWindow>
#include <QScreen>

namespace korvanta::app {

namespace {

const QElapsedTimer& origin() {
    static const QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer;
}

} // namespace

FrameClock* FrameClock::of(QQuickWindow* window) {
    if (window == nullptr) {
        return nullptr;
    }
    if (auto* found = window->findChild<FrameClock*>(QString(), Qt::FindDirectChildrenOnly)) {
        return found;
    }
    return new FrameClock(*window);
}

FrameClock::FrameClock(QQuickWindow& window) : QObject(&window), window_(&window) {
    // Starts the shared timer before any frame can be stamped; FrameTally::tick takes only times
    // above zero as an earlier tick.
    origin();
    watchdog_.setInterval(100);
    watchdog_.setSingleShot(true);
    connect(&watchdog_, &QTimer::timeout, this, &FrameClock::nudge);
}

double FrameClock::now() { return static_cast<double>(origin().nsecsElapsed()) / 1e9; }

double FrameClock::nominalFor(double refreshRate) {
    // The negated comparison also catches NaN, which compares false with everything; infinity
    // needs the second check.
    if (!(refreshRate > 0) || !std::isfinite(refreshRate)) {
        return 1.0 / 60.0;
    }
    return 1.0 / refreshRate;
}

double FrameClock::nominal() const {
    QScreen* screen = window_ ? window_->screen() : nullptr;
    return nominalFor(screen != nullptr ? screen->refreshRate() : 0);
}

void FrameClock::hold() {
    if (holders_++ > 0 || !window_) {
        return;
    }
    animating_ = connect(window_, &QQuickWindow::afterAnimating, this, &FrameClock::animated, Qt::DirectConnection);
    nudge();
}

void FrameClock::release() {
    // A release without a hold is ignored, so the count stays at zero or above.
    if (holders_ == 0 || --holders_ > 0) {
        return;
    }
    disconnect(animating_);
    watchdog_.stop();
}

void FrameClock::animated() {
    if (holders_ == 0) {
        return;
    }
    emit frame(now());
    // Asked for once this frame is done: a request made while the window draws may be dropped
    // when the frame ends.
    QMetaObject::invokeMethod(this, &FrameClock::nudge, Qt::QueuedConnection);
}

void FrameClock::nudge() {
    if (holders_ == 0 || !window_) {
        return;
    }
    window_->update();
    watchdog_.start();
}

} // namespace korvanta::app
