#include "app/Onboarding/PageClock.hpp"

#include <algorithm>

#include <QQuickWindow>

namespace korvanta::app {

PageClock::PageClock(QQuickItem* parent) : QQuickItem(parent) {}

void PageClock::start(double until) {
    until_ = std::max(0.0, until);
    elapsed_.start();
    setSeconds(0);
    if (until_ <= 0) {
        if (running_) {
            running_ = false;
            emit runningChanged();
        }
        emit finished();
        return;
    }
    if (!running_) {
        running_ = true;
        emit runningChanged();
    }
    follow(window());
    if (window_) {
        window_->update();
    }
}

void PageClock::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change == ItemSceneChange) {
        follow(data.window);
    }
}

void PageClock::follow(QQuickWindow* window) {
    if (window_ == window) {
        return;
    }
    disconnect(frames_);
    window_ = window;
    if (window_) {
        // Before each frame is synchronised, on the GUI thread whichever render loop runs.
        frames_ = connect(window_, &QQuickWindow::afterAnimating, this, &PageClock::tick);
    }
}

void PageClock::tick() {
    if (!running_) {
        return;
    }
    const double now = static_cast<double>(elapsed_.nsecsElapsed()) / 1e9;
    if (now >= until_) {
        setSeconds(until_);
        running_ = false;
        emit runningChanged();
        emit finished();
        return;
    }
    setSeconds(now);
    if (window_) {
        window_->update();
    }
}

void PageClock::setSeconds(double seconds) {
    if (seconds_ != seconds) {
        seconds_ = seconds;
        emit secondsChanged();
    }
}

} // namespace korvanta::app
