/*
 * Decides when a focus ring shows in a window, and where, and which keys the ringed control keeps
 * for itself. An event filter on the application notes whether the keyboard or the pointer was
 * used last: Tab turns the ring on, a mouse or touch press turns it off. `follow` combines that
 * with the window's active focus item into the shown state, target, frame and radius, and emits
 * `changed` when one of them differs. Key handling relies on that stored state, reached through a
 * map from window to follower.
 */
#include "app/Look/FocusFollower.hpp"

#include <algorithm>

#include <QCoreApplication>
#include <QHash>

namespace korvanta::app {

namespace {

// The follower of each window, for the window's own key handling to ask.
QHash<const QObject*, QPointer<FocusFollower>>& followers() {
    // The values are guarded pointers, so a lookup gives null for a follower that has been
    // destroyed as well as for an unknown window.
    static QHash<const QObject*, QPointer<FocusFollower>> map;
    return map;
}

bool isActivationKey(const QKeyEvent& event) {
    const int key = event.key();
    // The Enter key of the number pad carries the keypad modifier; without masking it, that key
    // would not count as unmodified.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return modifiers == Qt::NoModifier && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter);
}

// Compared by class name, which also matches types derived from these two, such as the text fields
// of Qt Quick Controls.
bool takesText(const QObject* item) {
    return item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

} // namespace

FocusFollower::FocusFollower(QObject* parent) : QObject(parent) {}

// Takes the event filter off the application and this follower out of the map.
FocusFollower::~FocusFollower() { setWindow(nullptr); }

// `watched_` serves as an identity, for the map key and for comparing event receivers, while calls
// on the window go through `window_`. Both must match for the call to be a repeat.
void FocusFollower::setWindow(QQuickWindow* window) {
    if (watched_ == window && window_ == window) {
        return;
    }
    if (watched_ != nullptr && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
    disconnect(focusChange_);
    disconnect(frameTick_);
    // Another follower may have registered for the same window since; its entry has to stay.
    if (watched_ != nullptr && followers().value(watched_) == this) {
        followers().remove(watched_);
    }
    window_ = window;
    watched_ = window;
    // A new window starts without a ring until Tab is pressed in it.
    keyboard_ = false;
    if (window_) {
        // On the application, not the window: it sees the window's events before the window's
        // own filters, which may keep a pointer press to themselves.
        QCoreApplication::instance()->installEventFilter(this);
        focusChange_ = connect(window_, &QQuickWindow::activeFocusItemChanged, this, &FocusFollower::follow);
        // Each frame: the focused item may have moved, scrolled or faded.
        frameTick_ = connect(window_, &QQuickWindow::afterAnimating, this, &FocusFollower::follow);
        followers().insert(window_, this);
    }
    follow();
    emit windowChanged();
}

// An item gets a ring when Tab can reach it, it is visible and enabled, and it does not set
// `drawsOwnFocus`. The window's content item is the root of the scene, not a control, so it never
// gets one.
bool FocusFollower::ringable(const QQuickItem* item) {
    if (item == nullptr || item->window() == nullptr || item == item->window()->contentItem()) {
        return false;
    }
    return item->activeFocusOnTab() && item->isVisible() && item->isEnabled() &&
           !item->property("drawsOwnFocus").toBool();
}

// A control can name another item in `focusRingItem` to have the ring drawn around that one
// instead; the keys still go to the control.
QQuickItem* FocusFollower::framed(QQuickItem* item) {
    if (item == nullptr) {
        return nullptr;
    }
    auto* other = item->property("focusRingItem").value<QQuickItem*>();
    return other != nullptr ? other : item;
}

// The first source that gives a radius wins: the item's `focusRingRadius`, where 0 counts as
// given, then a positive `radius` of its background, then its own positive `radius`, else 4.
double FocusFollower::radiusFor(const QQuickItem* item) {
    double radius = 4;
    bool given = false;
    const QVariant own = item->property("focusRingRadius");
    if (own.isValid()) {
        radius = own.toDouble(&given);
    }
    if (!given) {
        if (const auto* background = item->property("background").value<QQuickItem*>()) {
            const QVariant plate = background->property("radius");
            if (plate.isValid() && plate.toDouble() > 0) {
                radius = plate.toDouble();
                given = true;
            }
        }
    }
    if (!given) {
        const QVariant plate = item->property("radius");
        if (plate.isValid() && plate.toDouble() > 0) {
            radius = plate.toDouble();
        }
    }
    // Half the shorter side is the most a corner can round: radius 20 on an item of 80 by 24
    // becomes 12. `reach` is added because the ring lies that far outside the item.
    return std::min(radius, std::min(item->width(), item->height()) / 2) + reach;
}

// The result is in scene coordinates, empty when the item or an ancestor is hidden or fully
// transparent. Clipping ancestors cut the frame, so a ring does not stick out of a scrolled view.
QRectF FocusFollower::frameFor(const QQuickItem* item) {
    QRectF frame = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))
                       .adjusted(-reach, -reach, reach, reach);
    for (const QQuickItem* above = item; above != nullptr; above = above->parentItem()) {
        if (!above->isVisible() || above->opacity() <= 0) {
            return {};
        }
        // The item's own clip is left out: it cuts the item's content, while the ring lies outside
        // its edge.
        if (above != item && above->clip()) {
            frame = frame.intersected(above->mapRectToScene(above->clipRect()));
        }
    }
    // A ring cut down to less than its own width shows nothing of the item.
    return frame.width() > 2 * width && frame.height() > 2 * width ? frame : QRectF();
}

bool FocusFollower::takesKey(QQuickWindow* window, const QKeyEvent& event) {
    const QPointer<FocusFollower> follower = followers().value(window);
    // Keys are claimed only while the ring shows; after a pointer press they take their normal
    // way.
    if (!follower || !follower->shown_ || !follower->target_) {
        return false;
    }
    const QQuickItem* target = follower->target_;
    if (isActivationKey(event)) {
        // Space and Return in a text field are left to the field's normal key handling.
        return !takesText(target);
    }
    const int key = event.key();
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    // Arrows are claimed just for controls that ask for them through `focusTakesArrows`, and only
    // without modifiers.
    return arrow && (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
           target->property("focusTakesArrows").toBool();
}

void FocusFollower::follow() {
    // A window being torn down has no content item left, and no focus to follow.
    QQuickItem* focus = window_ && window_->contentItem() != nullptr ? window_->activeFocusItem() : nullptr;
    bool shown = keyboard_ && ringable(focus);
    QRectF frame;
    double radius = 0;
    if (shown) {
        const QQuickItem* around = framed(focus);
        frame = frameFor(around);
        radius = radiusFor(around);
        // An item scrolled out of its clipping view has an empty frame and so counts as not shown.
        shown = !frame.isEmpty();
    }
    if (!shown) {
        frame = {};
        radius = 0;
    }
    // This runs on every frame, so an unchanged state must not emit, or bindings would be
    // evaluated each time.
    if (shown == shown_ && focus == target_ && frame == frame_ && radius == radius_) {
        return;
    }
    shown_ = shown;
    // The target is kept even when no ring shows, so it says nothing about the ring without
    // `shown_`.
    target_ = focus;
    frame_ = frame;
    radius_ = radius;
    emit changed();
}

// Sends a synthetic Space to the target, for buttons that react to Space but not to Return.
void FocusFollower::pressTarget(QKeyEvent::Type type) {
    QKeyEvent space(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(target_, &space);
}

bool FocusFollower::eventFilter(QObject* watched, QEvent* event) {
    // Installed on the application, the filter sees the events of every object in its thread;
    // those not sent to the watched window pass untouched.
    if (watched != watched_ || watched_ == nullptr) {
        return false;
    }
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyboard_ = true;
            // The focus moves after this; a focus that stays put shows its ring now.
            QMetaObject::invokeMethod(this, &FocusFollower::follow, Qt::QueuedConnection);
            // The event goes on, since Tab still has to move the focus.
            return false;
        }
        // Return and Enter press the button the ring is on, as Space does.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && takesKey(window_, *key) &&
            target_->inherits("QQuickAbstractButton")) {
            // Holding the key down clicks once: repeats are swallowed without another press.
            if (!key->isAutoRepeat()) {
                // Handling the press can destroy the button, in which case no release is sent.
                const QPointer<QQuickItem> button = target_;
                pressTarget(QEvent::KeyPress);
                if (button) {
                    pressTarget(QEvent::KeyRelease);
                }
            }
            // Handled here, so the window does not get the Return as well.
            return true;
        }
        return false;
    }
    case QEvent::ShortcutOverride: {
        // A key that the focused control takes is its own, not a window shortcut's.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (takesKey(window_, *key)) {
            // Accepting a shortcut override makes Qt deliver the key as an ordinary key press
            // instead of triggering a shortcut.
            event->accept();
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        // The ring goes at once on a press, and the press itself still reaches the window.
        if (keyboard_) {
            keyboard_ = false;
            follow();
        }
        return false;
    default:
        return false;
    }
}

} // namespace korvanta::app
