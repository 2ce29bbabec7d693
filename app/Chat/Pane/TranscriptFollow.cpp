#include "app/Chat/Pane/TranscriptFollow.hpp"

#include <QEvent>
#include <QQuickItem>

namespace korvanta::app {

TranscriptFollow::TranscriptFollow(QObject* parent) : QObject(parent) {
    wheelIdle_.setSingleShot(true);
    wheelIdle_.setTimerType(Qt::PreciseTimer);
    wheelIdle_.setInterval(EndPin::wheelIdleMs);
    connect(&wheelIdle_, &QTimer::timeout, this, &TranscriptFollow::rested);
}

QQuickItem* TranscriptFollow::view() const { return view_.data(); }

void TranscriptFollow::setView(QQuickItem* view) {
    if (view == view_) {
        return;
    }
    if (view_) {
        view_->removeEventFilter(this);
        disconnect(view_, nullptr, this, nullptr);
    }
    view_ = view;
    if (view_) {
        view_->installEventFilter(this);
        for (const char* signal : {SIGNAL(contentHeightChanged()), SIGNAL(originYChanged()), SIGNAL(heightChanged())}) {
            connect(view_, signal, this, SLOT(grown()));
        }
        connect(view_, SIGNAL(dragStarted()), this, SLOT(moved()));
        connect(view_, SIGNAL(flickStarted()), this, SLOT(moved()));
        connect(view_, SIGNAL(movementEnded()), this, SLOT(rested()));
        grown();
    }
    emit viewChanged();
}

EndPin::Geometry TranscriptFollow::geometry() const {
    if (!view_) {
        return {};
    }
    return {view_->property("contentY").toDouble(), view_->property("originY").toDouble(),
            view_->property("contentHeight").toDouble(), view_->height()};
}

void TranscriptFollow::scroll(std::optional<double> to) {
    if (to && view_) {
        view_->setProperty("contentY", *to);
    }
}

void TranscriptFollow::grown() { scroll(pin_.follow(geometry())); }

void TranscriptFollow::moved() {
    const bool was = pin_.following();
    pin_.moved();
    if (was) {
        emit followingChanged();
    }
}

void TranscriptFollow::rested() {
    if (view_ && view_->property("moving").toBool()) {
        return;
    }
    const bool was = pin_.following();
    scroll(pin_.rested(geometry()));
    if (was != pin_.following()) {
        emit followingChanged();
    }
}

void TranscriptFollow::jump() {
    const bool was = pin_.following();
    scroll(pin_.jump(geometry()));
    if (!was) {
        emit followingChanged();
    }
}

bool TranscriptFollow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::Wheel) {
        moved();
        wheelIdle_.start();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace korvanta::app
