#pragma once

#include <deque>
#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace korvanta::app {

// How a window's panels meet the keyboard. A panel is a popup that takes the focus: a sheet,
// dialog, popover or menu (a tooltip is none). A panel takes the focus when it opens. While a
// modal panel is up it keeps the focus: an item under it that takes the focus (a field of a view
// made meanwhile, say) gives it back to the panel, and becomes where the focus goes once the
// panel closes. A panel that closes with the focus gives it back to where it was before the
// panel opened, when that item is still on screen (a click elsewhere keeps the focus it gave, and
// so does a control that took the focus itself meanwhile); where that was inside a panel that
// closed too (a menu a submenu slid in over), it goes where that panel would give it.
// Tab and Shift+Tab go round the controls of the panel on top and never leave it. One modal
// panel at a time: work that opens one (`whenFree`) waits while another is up, and runs, in the
// order asked, once none is. One per window, made by the look's FocusRing. GUI thread only.
class PanelFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    // Where the window's popups open (the window's overlay).
    Q_PROPERTY(QQuickItem* overlay READ overlay WRITE setOverlay NOTIFY overlayChanged)

public:
    explicit PanelFocus(QObject* parent = nullptr);
    ~PanelFocus() override;

    QQuickWindow* window() const { return window_; }
    void setWindow(QQuickWindow* window);
    QQuickItem* overlay() const { return overlay_; }
    void setOverlay(QQuickItem* overlay);
    // A modal panel is up.
    bool modalUp() const;

    // The window's panel keeper; none for a window without one.
    static PanelFocus* of(const QQuickWindow* window);
    // Runs `work` now when no modal panel is up in the window, else once none is.
    void whenFree(std::function<void()> work);

    // Whether the popup of `item` (a popup's own item) is a panel: it is shown and takes the focus,
    // and it is no tooltip.
    static bool isPanel(const QQuickItem* item);
    // Whether `item` is `panelItem` or lies inside it.
    static bool inside(const QQuickItem* item, const QQuickItem* panelItem);
    // `returnTo`, or, when it lies in a panel that closed, where that panel gives the focus.
    QQuickItem* resolved(QQuickItem* returnTo) const;

signals:
    void windowChanged();
    void overlayChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Panel {
        QPointer<QQuickItem> item;
        // Where the focus goes when the panel closes.
        QPointer<QQuickItem> returnTo;
        bool modal = false;
        // The focus was inside the panel the last time it moved while the panel was up.
        bool holdsFocus = false;
    };
    // A panel that closed lately and where it gave the focus back to.
    struct Closed {
        QPointer<QQuickItem> item;
        QPointer<QQuickItem> returnTo;
    };

    // The window while it is whole; none once it is being torn down (its content item goes
    // first, and its overlay's children change while they go).
    QQuickWindow* liveWindow() const;
    void watchChildren();
    void review();
    void focusMoved();
    void keepInTopPanel();
    void giveBack(QPointer<QQuickItem> returnTo);
    void runWaiting();
    bool moveInside(bool forward);
    int indexOf(const QQuickItem* item) const;

    QPointer<QQuickWindow> window_;
    QPointer<QQuickItem> overlay_;
    // The window as the object whose events arrive (compared while it is being destroyed too).
    const QObject* filtered_ = nullptr;
    QPointer<QObject> filteredAlive_;
    QMetaObject::Connection focusChange_;
    QMetaObject::Connection childrenChange_;
    std::vector<Panel> panels_;
    std::vector<Closed> closed_;
    // The item with the focus the last time it moved (none while the window has none).
    QPointer<QQuickItem> lastFocus_;
    std::deque<std::function<void()>> waiting_;
    bool keeping_ = false;
    bool running_ = false;
};

} // namespace korvanta::app
