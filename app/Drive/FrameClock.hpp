#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QQuickWindow;

namespace korvanta::app {

// One window's frame clock for the scripted drives. Qt Quick draws on demand, so while anyone
// holds the clock (`hold`/`release`, counted) it asks the window for a frame after every frame it
// draws, and says `frame` with the moment each frame was animated (seconds on the monotonic
// clock, the same clock as `now`). A window that stops drawing (hidden, unexposed) is asked again
// every 100 ms, without made-up frames. One clock per window: `of` makes it on first use as a
// child of the window, so every driver of that window shares it. GUI thread only.
class FrameClock : public QObject {
    Q_OBJECT

public:
    // The window's clock, made on first use; none for no window.
    static FrameClock* of(QQuickWindow* window);

    explicit FrameClock(QQuickWindow& window);

    // Seconds on the monotonic clock, from an origin shared by every clock of the process.
    static double now();
    // The interval the window's screen aims at, in seconds: 1/60 s when the screen tells none.
    double nominal() const;
    // The screen's rate in frames per second, or 0 when it tells none.
    static double nominalFor(double refreshRate);

    // Starts asking for frames when the first holder comes; stops when the last one goes.
    void hold();
    void release();
    bool running() const { return holders_ > 0; }
    QQuickWindow* window() const { return window_; }

signals:
    // A frame was animated at `seconds` (`now`'s clock).
    void frame(double seconds);

private:
    void animated();
    void nudge();

    QPointer<QQuickWindow> window_;
    QMetaObject::Connection animating_;
    QTimer watchdog_;
    int holders_ = 0;
};

} // namespace korvanta::app
