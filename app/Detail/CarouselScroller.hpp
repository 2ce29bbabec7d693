#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace korvanta::app {

// Moves the detail carousel's scroll view (any object with a `contentY` property: the view's
// Flickable) to a content offset, at once or as a 0.3-second eased animation stepped about once
// a display frame. A retarget while an animation runs starts again from where the view is, with
// a fresh clock; a distance of half a point or less jumps. The scroller keeps the host's copies of
// the offset, slot height (never below 1) and margin, from which the host works out targets.
// While the scroller writes the view's offset, `writing()` is true, so that the host can tell its
// own moves from the user's. GUI thread only.
class CarouselScroller : public QObject {
    Q_OBJECT

public:
    static constexpr double duration = 0.3;

    explicit CarouselScroller(QObject* parent = nullptr);

    // The easing: the cubic Bézier through (0, 0) and (1, 1) with control points (0.32, 0.72)
    // and (0, 1), its parameter found by 24 bisection steps and taken at the last midpoint.
    static double curve(double t);

    QObject* view() const { return view_; }
    void setView(QObject* view) { view_ = view; }
    // The clock in seconds (a monotonic one unless a test sets another).
    std::function<double()> now;

    double offset = 0;
    double margin = 0;
    double slotHeight() const { return slotHeight_; }
    void setSlotHeight(double height);

    // Brings the view's offset to `target`; nothing without a view.
    void move(double target, bool animated);
    // Advances a running animation to the clock's time (the frame timer calls it).
    void tick();
    // Ends a running animation where its last frame left the view.
    void stop();
    bool animating() const { return frames_.isActive(); }
    bool writing() const { return writing_; }

private:
    double viewOffset() const;
    void write(double y);

    QPointer<QObject> view_;
    double slotHeight_ = 1;
    double from_ = 0;
    double to_ = 0;
    double started_ = 0;
    bool writing_ = false;
    QTimer frames_;
};

} // namespace korvanta::app
