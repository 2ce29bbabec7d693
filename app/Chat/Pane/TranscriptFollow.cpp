#include "app/Chat/Pane/TranscriptFollow.hpp"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QQuickItem>

#include "app/Base/Perf.hpp"

namespace korvanta::app {

TranscriptFollow::TranscriptFollow(QObject* parent) : QObject(parent) {
    wheelIdle_.setSingleShot(true);
    wheelIdle_.setTimerType(Qt::PreciseTimer);
    wheelIdle_.setInterval(EndPin::wheelIdleMs);
    connect(&wheelIdle_, &QTimer::timeout, this, &TranscriptFollow::rested);
    check_.setSingleShot(true);
    check_.setInterval(100);
    connect(&check_, &QTimer::timeout, this, &TranscriptFollow::heal);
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
        for (const char* signal : {SIGNAL(contentHeightChanged()), SIGNAL(originYChanged()), SIGNAL(heightChanged()),
                                   SIGNAL(topMarginChanged()), SIGNAL(bottomMarginChanged())}) {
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
    return {view_->property("contentY").toDouble(),   view_->property("originY").toDouble(),
            view_->property("contentHeight").toDouble(), view_->height(),
            view_->property("topMargin").toDouble(),   view_->property("bottomMargin").toDouble()};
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
        // A running flick moves the list on every frame. A list that says it moves but has not
        // moved for a wheel-idle period has come to rest: the view can keep saying so after a
        // touchpad gesture ends against its end, and never tell the end of that movement.
        const double y = view_->property("contentY").toDouble();
        const bool dragging = view_->property("dragging").toBool();
        if (dragging || !idleAt_ || std::abs(*idleAt_ - y) > EndPin::deadBand) {
            idleAt_ = dragging ? std::nullopt : std::optional(y);
            if (!dragging) {
                wheelIdle_.start();
            }
            return;
        }
    }
    idleAt_.reset();
    const bool was = pin_.following();
    scroll(pin_.rested(geometry()));
    if (was != pin_.following()) {
        emit followingChanged();
    }
}

int TranscriptFollow::count() const { return view_ ? view_->property("count").toInt() : 0; }

QQuickItem* TranscriptFollow::itemAt(int index) const {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(view_, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
    return item;
}

TranscriptFollow::Shown TranscriptFollow::firstShown() const {
    const double top = view_->property("contentY").toDouble();
    const double x = view_->property("contentX").toDouble() + view_->width() / 2;
    // Past the header and the gaps above a row, down to the first row met.
    for (double y = top; y < top + view_->height(); y += 2) {
        int index = -1;
        QMetaObject::invokeMethod(view_, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, x), Q_ARG(qreal, y));
        if (index < 0) {
            continue;
        }
        if (QQuickItem* item = itemAt(index)) {
            return {index, item->y() + item->height() - top};
        }
    }
    return {};
}

void TranscriptFollow::keepingFirstShown(QJSValue change) {
    if (!view_) {
        change.call();
        return;
    }
    const Shown shown = firstShown();
    const int before = count();
    change.call();
    // The list lays its rows out at its next polish; the new ones are needed now.
    QMetaObject::invokeMethod(view_, "forceLayout");
    const int added = count() - before;
    if (shown.index < 0 || added <= 0) {
        return;
    }
    const int index = shown.index + added;
    // Built where it now stands (the start of the view), then moved to where it stood.
    QMetaObject::invokeMethod(view_, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 0));
    if (QQuickItem* item = itemAt(index)) {
        view_->setProperty("contentY", item->y() + item->height() - shown.offset);
    }
}

void TranscriptFollow::check() {
    if (!check_.isActive()) {
        check_.start();
    }
}

bool TranscriptFollow::anyRowShown() const {
    const double top = view_->property("contentY").toDouble();
    const double bottom = top + view_->height();
    const int rows = count();
    for (int index = 0; index < rows; ++index) {
        const QQuickItem* item = itemAt(index);
        if (item == nullptr || !item->isVisible() || item->height() <= 0) {
            continue;
        }
        const double shown = std::min(bottom, item->y() + item->height()) - std::max(top, item->y());
        if (shown >= item->height() * 0.01) {
            return true;
        }
    }
    return false;
}

void TranscriptFollow::heal() {
    if (!view_) {
        return;
    }
    const EndPin::Geometry at = geometry();
    if (!EndPin::blank(at, anyRowShown())) {
        return;
    }
    Perf::event("transcriptHeal");
    view_->setProperty("contentY", EndPin::nudged(at));
    // The list lays its rows out for the new offset; then back to the end, or to where it was.
    QTimer::singleShot(0, this, [this, before = at.contentY] {
        if (!view_) {
            return;
        }
        if (pin_.following()) {
            scroll(pin_.jump(geometry()));
        } else {
            view_->setProperty("contentY", before);
        }
    });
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
        idleAt_.reset();
        moved();
        wheelIdle_.start();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace korvanta::app
