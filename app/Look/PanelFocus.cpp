#include "app/Look/PanelFocus.hpp"

#include <algorithm>

#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>

namespace korvanta::app {

namespace {

// The keeper of each window, by the window as an object (compared while it is being destroyed
// too).
QHash<const QObject*, QPointer<PanelFocus>>& keepers() {
    static QHash<const QObject*, QPointer<PanelFocus>> map;
    return map;
}

// The popup a popup's own item belongs to.
const QObject* popupOf(const QQuickItem* item) {
    const QObject* popup = item != nullptr ? item->parent() : nullptr;
    return popup != nullptr && popup->inherits("QQuickPopup") ? popup : nullptr;
}

// The popup's own item an item lies in; none outside every popup.
const QQuickItem* popupAround(const QQuickItem* item) {
    for (const QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
        if (popupOf(at) != nullptr) {
            return at;
        }
    }
    return nullptr;
}

// Whether the item is where the focus can go back to: in the window's tree (not in a popup that
// closed), shown and enabled all the way up.
bool usable(const QQuickItem* item, const QQuickWindow* window) {
    if (item == nullptr || item->window() != window) {
        return false;
    }
    const QQuickItem* top = item;
    for (const QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
        if (!at->isVisible() || !at->isEnabled()) {
            return false;
        }
        top = at;
    }
    return top == window->contentItem();
}

} // namespace

PanelFocus::PanelFocus(QObject* parent) : QObject(parent) {}

PanelFocus::~PanelFocus() {
    setOverlay(nullptr);
    setWindow(nullptr);
}

void PanelFocus::setWindow(QQuickWindow* window) {
    if (filtered_ == window && window_ == window) {
        return;
    }
    if (filtered_ != nullptr) {
        if (filteredAlive_) {
            filteredAlive_->removeEventFilter(this);
        }
        if (keepers().value(filtered_) == this) {
            keepers().remove(filtered_);
        }
    }
    disconnect(focusChange_);
    window_ = window;
    filtered_ = window;
    filteredAlive_ = window;
    lastFocus_ = nullptr;
    if (window_) {
        window_->installEventFilter(this);
        focusChange_ = connect(window_, &QQuickWindow::activeFocusItemChanged, this, &PanelFocus::focusMoved);
        keepers().insert(window_, this);
        lastFocus_ = window_->activeFocusItem();
    }
    emit windowChanged();
}

void PanelFocus::setOverlay(QQuickItem* overlay) {
    if (overlay_ == overlay) {
        return;
    }
    disconnect(childrenChange_);
    overlay_ = overlay;
    if (overlay_) {
        childrenChange_ = connect(overlay_, &QQuickItem::childrenChanged, this, &PanelFocus::watchChildren);
    }
    watchChildren();
    emit overlayChanged();
}

PanelFocus* PanelFocus::of(const QQuickWindow* window) {
    return window != nullptr ? keepers().value(static_cast<const QObject*>(window)) : nullptr;
}

bool PanelFocus::modalUp() const {
    for (const Panel& each : panels_) {
        if (each.modal) {
            return true;
        }
    }
    return false;
}

bool PanelFocus::isPanel(const QQuickItem* item) {
    const QObject* popup = popupOf(item);
    return popup != nullptr && item->isVisible() && popup->property("focus").toBool() &&
           !popup->inherits("QQuickToolTip");
}

bool PanelFocus::inside(const QQuickItem* item, const QQuickItem* panelItem) {
    return item != nullptr && panelItem != nullptr && (item == panelItem || panelItem->isAncestorOf(item));
}

int PanelFocus::indexOf(const QQuickItem* item) const {
    for (std::size_t at = 0; at < panels_.size(); ++at) {
        if (panels_[at].item == item) {
            return static_cast<int>(at);
        }
    }
    return -1;
}

QQuickWindow* PanelFocus::liveWindow() const {
    return window_ && window_->contentItem() != nullptr ? window_.data() : nullptr;
}

void PanelFocus::watchChildren() {
    if (overlay_) {
        for (QQuickItem* child : overlay_->childItems()) {
            if (popupOf(child) != nullptr) {
                connect(child, &QQuickItem::visibleChanged, this, &PanelFocus::review, Qt::UniqueConnection);
            }
        }
    }
    review();
}

void PanelFocus::review() {
    bool freed = false;
    for (auto at = panels_.begin(); at != panels_.end();) {
        const QQuickItem* item = at->item;
        if (item != nullptr && overlay_ && item->parentItem() == overlay_ && isPanel(item)) {
            ++at;
            continue;
        }
        // Closed: the focus it held goes back, unless a click is putting it elsewhere.
        if (at->holdsFocus && QGuiApplication::mouseButtons() == Qt::NoButton) {
            QMetaObject::invokeMethod(
                this, [this, to = at->returnTo] { giveBack(to); }, Qt::QueuedConnection);
        }
        freed = freed || at->modal;
        closed_.push_back({at->item, at->returnTo});
        if (closed_.size() > 8) {
            closed_.erase(closed_.begin());
        }
        at = panels_.erase(at);
    }
    QQuickWindow* window = liveWindow();
    if (overlay_ && window != nullptr) {
        QQuickItem* focus = window->activeFocusItem();
        for (QQuickItem* child : overlay_->childItems()) {
            if (!isPanel(child) || indexOf(child) >= 0) {
                continue;
            }
            Panel opened;
            opened.item = child;
            opened.modal = popupOf(child)->property("modal").toBool();
            opened.returnTo = inside(lastFocus_, child) ? nullptr : lastFocus_.data();
            opened.holdsFocus = inside(focus, child);
            panels_.push_back(opened);
            // It takes the focus (a popup does so itself while its window is active).
            QMetaObject::invokeMethod(this, &PanelFocus::keepInTopPanel, Qt::QueuedConnection);
        }
    }
    if (freed && !waiting_.empty()) {
        QMetaObject::invokeMethod(this, &PanelFocus::runWaiting, Qt::QueuedConnection);
    }
}

void PanelFocus::focusMoved() {
    QQuickWindow* window = liveWindow();
    QQuickItem* focus = window != nullptr ? window->activeFocusItem() : nullptr;
    if (focus == nullptr) {
        // The window lost the focus: it comes back to where it was.
        return;
    }
    review();
    int holder = -1;
    for (std::size_t at = 0; at < panels_.size(); ++at) {
        const bool in = inside(focus, panels_[at].item);
        panels_[at].holdsFocus = in;
        if (in) {
            holder = static_cast<int>(at);
        }
    }
    if (!panels_.empty() && panels_.back().modal && holder != static_cast<int>(panels_.size()) - 1) {
        // Something under the modal panel took the focus: it gets it once the panel above it
        // closes, and the panel takes it back now.
        panels_[static_cast<std::size_t>(holder + 1)].returnTo = focus;
        QMetaObject::invokeMethod(this, &PanelFocus::keepInTopPanel, Qt::QueuedConnection);
    }
    lastFocus_ = focus;
}

void PanelFocus::keepInTopPanel() {
    review();
    QQuickWindow* window = liveWindow();
    if (keeping_ || window == nullptr || panels_.empty()) {
        return;
    }
    QQuickItem* top = panels_.back().item;
    if (top == nullptr || !top->isVisible() || inside(window->activeFocusItem(), top)) {
        return;
    }
    keeping_ = true;
    top->forceActiveFocus(Qt::PopupFocusReason);
    keeping_ = false;
}

QQuickItem* PanelFocus::resolved(QQuickItem* returnTo) const {
    QQuickItem* target = returnTo;
    for (std::size_t hop = 0; hop < closed_.size() && target != nullptr; ++hop) {
        auto from = std::find_if(closed_.rbegin(), closed_.rend(),
                                 [target](const Closed& each) { return inside(target, each.item); });
        if (from == closed_.rend()) {
            break;
        }
        target = from->returnTo;
    }
    return target;
}

void PanelFocus::giveBack(QPointer<QQuickItem> given) {
    QQuickWindow* window = liveWindow();
    if (window == nullptr) {
        return;
    }
    review();
    QPointer<QQuickItem> returnTo = resolved(given);
    QQuickItem* focus = window->activeFocusItem();
    // A control outside every panel that took the focus since keeps it (a scope round the item
    // to give it back to is no such control: the focus fell back there).
    const bool taken = focus != nullptr && focus != window->contentItem() && popupAround(focus) == nullptr &&
                       !(returnTo != nullptr && focus->isAncestorOf(returnTo));
    if (panels_.empty() && taken) {
        return;
    }
    if (!panels_.empty()) {
        QQuickItem* top = panels_.back().item;
        if (inside(focus, top)) {
            return;
        }
        if (!inside(returnTo, top)) {
            keepInTopPanel();
            return;
        }
    }
    if (focus == returnTo || !usable(returnTo, window)) {
        return;
    }
    returnTo->forceActiveFocus(Qt::PopupFocusReason);
}

void PanelFocus::whenFree(std::function<void()> work) {
    review();
    if (!modalUp() && waiting_.empty()) {
        work();
        return;
    }
    waiting_.push_back(std::move(work));
}

void PanelFocus::runWaiting() {
    if (running_) {
        return;
    }
    running_ = true;
    const QPointer<PanelFocus> self(this);
    while (self && !waiting_.empty()) {
        review();
        if (modalUp()) {
            break;
        }
        std::function<void()> work = std::move(waiting_.front());
        waiting_.pop_front();
        work();
    }
    if (self) {
        running_ = false;
    }
}

bool PanelFocus::moveInside(bool forward) {
    QQuickItem* top = panels_.back().item;
    QQuickItem* focus = window_->activeFocusItem();
    QQuickItem* start = focus != nullptr ? focus : top;
    QQuickItem* next = start->nextItemInFocusChain(forward);
    if (next == nullptr || inside(next, top)) {
        // The window's own Tab stays inside.
        return false;
    }
    // Round the window's chain until it comes into the panel again (its first or last control).
    for (int step = 0; next != nullptr && next != start && step < 4096; ++step) {
        if (inside(next, top) && next != top) {
            next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
        next = next->nextItemInFocusChain(forward);
    }
    // Nothing in the panel takes Tab: the panel keeps the focus where it is.
    return true;
}

bool PanelFocus::eventFilter(QObject* watched, QEvent* event) {
    // The window as the object whose events arrive: it is compared before anything reads it, as
    // it may be on its way out.
    if (event->type() != QEvent::KeyPress || watched != filtered_ || liveWindow() == nullptr) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if ((key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) || modifiers != Qt::NoModifier) {
        return false;
    }
    review();
    if (panels_.empty() || panels_.back().item == nullptr) {
        return false;
    }
    const bool forward = key->key() == Qt::Key_Tab && !key->modifiers().testFlag(Qt::ShiftModifier);
    if (moveInside(forward)) {
        event->accept();
        return true;
    }
    return false;
}

} // namespace korvanta::app
