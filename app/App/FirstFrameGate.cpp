#include "app/App/FirstFrameGate.hpp"

#include <QQuickWindow>

#include "app/Base/Perf.hpp"

namespace korvanta::app {

FirstFrameGate::FirstFrameGate(QQuickWindow& window, int conditions, std::function<void()> work, QObject* parent)
    : QObject(parent), work_(std::move(work)), conditions_(conditions) {
    // The threaded render loop swaps on its own thread: the news comes over as a queued call.
    frame_ = connect(&window, &QQuickWindow::frameSwapped, this, [this] {
        if (!framed_) {
            framed_ = true;
            Perf::event("firstFrame");
            tryOpen();
        }
    }, Qt::QueuedConnection);
}

void FirstFrameGate::meet() {
    if (conditions_ > 0) {
        --conditions_;
    }
    tryOpen();
}

void FirstFrameGate::tryOpen() {
    if (opened_ || !framed_ || conditions_ > 0) {
        return;
    }
    opened_ = true;
    disconnect(frame_);
    if (work_) {
        work_();
    }
}

} // namespace korvanta::app
