#pragma once

#include <functional>

#include <QObject>

class QQuickWindow;

namespace korvanta::app {

// Holds work back until a window has put its first frame on screen and every further condition
// has been met (`meet`), then runs it once on the GUI thread. The application starts its
// background work (login shell, tool lookup, checks) through it, so that none of it competes
// with showing the window. Made before the window can draw (before the event loop runs).
class FirstFrameGate : public QObject {
    Q_OBJECT

public:
    // `conditions` counts the calls of `meet` the work waits for besides the first frame.
    FirstFrameGate(QQuickWindow& window, int conditions, std::function<void()> work, QObject* parent = nullptr);

    // One further condition holds.
    void meet();
    bool framed() const { return framed_; }
    bool opened() const { return opened_; }

private:
    void tryOpen();

    QMetaObject::Connection frame_;
    std::function<void()> work_;
    int conditions_;
    bool framed_ = false;
    bool opened_ = false;
};

} // namespace korvanta::app
