#pragma once

#include <cstdio>
#include <functional>

#include <QObject>

class QQuickWindow;
class QTimer;

namespace korvanta::app {

// After a background launch: finds the main window, keeps it behind the other windows, and
// writes "window <X11 window id>" to standard output, flushed at once. Up to 600 looks, 50 ms
// apart; after the fifth failed look the window is asked for once (`reopen`). After 600 failed
// looks it gives up without a word.
class BackgroundLaunch : public QObject {
    Q_OBJECT

public:
    static constexpr int looks = 600;
    static constexpr int pauseMilliseconds = 50;
    static constexpr int reopenAfterLook = 4;

    // `find` answers the main window when it exists; `reopen` makes and shows it.
    BackgroundLaunch(std::function<QQuickWindow*()> find, std::function<void()> reopen, std::FILE* out = stdout,
                     QObject* parent = nullptr);

    // Starts the search; returns at once.
    void orderBehindWhenShown();
    int reopens() const { return reopens_; }

signals:
    void found(QQuickWindow* window);

private:
    void look();
    static void keepBehind(QQuickWindow* window);

    std::function<QQuickWindow*()> find_;
    std::function<void()> reopen_;
    std::FILE* out_;
    QTimer* timer_ = nullptr;
    int look_ = 0;
    int reopens_ = 0;
};

} // namespace korvanta::app
