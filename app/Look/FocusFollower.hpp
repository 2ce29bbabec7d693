#pragma once

#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace korvanta::app {

// Where a window shows the keyboard's focus: the item with the active focus, from the moment the
// user moves the focus with Tab or Shift+Tab until the next pointer press (a click shows no
// ring). The ring goes round the item (or the item its `focusRingItem` names) in the window's
// coordinates, kept inside the views that clip it, with the corner radius of its plate (its
// `focusRingRadius`, else its background's radius). Return and Enter press a button that
// shows the ring, as Space does. One per window, in the look's FocusRing. GUI thread only.
class FocusFollower : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QQuickItem* target READ target NOTIFY changed)
    // The ring's outer frame, in the window's coordinates, and its corner radius.
    Q_PROPERTY(QRectF frame READ frame NOTIFY changed)
    Q_PROPERTY(double radius READ radius NOTIFY changed)

public:
    // How far the ring's outer edge lies outside the item's edge, and its width.
    static constexpr double reach = 3;
    static constexpr double width = 2;

    explicit FocusFollower(QObject* parent = nullptr);
    ~FocusFollower() override;

    QQuickWindow* window() const { return window_; }
    void setWindow(QQuickWindow* window);
    bool shown() const { return shown_; }
    QQuickItem* target() const { return shown_ ? target_.data() : nullptr; }
    QRectF frame() const { return frame_; }
    double radius() const { return radius_; }

    // Whether the focus on `item` is one a ring shows: an item reached by Tab (it takes the
    // focus from Tab), other than the window's root, that does not draw its focus itself (its
    // `drawsOwnFocus`: the grid rings its selected icon).
    static bool ringable(const QQuickItem* item);
    // The item the ring goes round for the focused `item`.
    static QQuickItem* framed(QQuickItem* item);
    // The ring's corner radius for `item`: its `focusRingRadius`, else its background's or its
    // own `radius`, else 4; plus the ring's reach.
    static double radiusFor(const QQuickItem* item);
    // The ring's frame for `item` in scene coordinates, kept inside every view above it that
    // clips; empty when nothing of it is on screen.
    static QRectF frameFor(const QQuickItem* item);
    // Whether the item the window's ring is on takes the key of `event`: Space, Return and Enter
    // (it is not a text field, which has its own use for them), and the arrows when it says so
    // (`focusTakesArrows`, a slider). The window's own key handling leaves such a key to it.
    static bool takesKey(QQuickWindow* window, const QKeyEvent& event);

signals:
    void windowChanged();
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void pressTarget(QKeyEvent::Type type);

    QPointer<QQuickWindow> window_;
    // The window as the object whose events arrive (compared while it is being destroyed too).
    const QObject* watched_ = nullptr;
    QPointer<QQuickItem> target_;
    QMetaObject::Connection focusChange_;
    QMetaObject::Connection frameTick_;
    bool keyboard_ = false;
    bool shown_ = false;
    QRectF frame_;
    double radius_ = 0;
};

} // namespace korvanta::app
