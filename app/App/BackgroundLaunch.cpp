#include "app/App/BackgroundLaunch.hpp"

#include <charconv>

#include <QQuickWindow>
#include <QTimer>

namespace korvanta::app {

BackgroundLaunch::BackgroundLaunch(std::function<QQuickWindow*()> find, std::function<void()> reopen, std::FILE* out,
                                   QObject* parent)
    : QObject(parent), find_(std::move(find)), reopen_(std::move(reopen)), out_(out) {}

void BackgroundLaunch::orderBehindWhenShown() {
    if (timer_ != nullptr) {
        return;
    }
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &BackgroundLaunch::look);
    look_ = 0;
    QTimer::singleShot(0, this, &BackgroundLaunch::look);
}

void BackgroundLaunch::look() {
    QQuickWindow* window = find_ ? find_() : nullptr;
    // A window that is not yet on screen has no id an outside script could use, and a panel
    // (a popup, tool or tooltip window) is never the one.
    const bool panel = window != nullptr && window->type() != Qt::Window && window->type() != Qt::Dialog;
    if (window != nullptr && window->isVisible() && !panel) {
        window->lower();
        keepBehind(window);
        char line[40] = "window ";
        auto [end, error] = std::to_chars(line + 7, line + sizeof line - 2, static_cast<unsigned long long>(window->winId()));
        *end++ = '\n';
        std::fwrite(line, 1, static_cast<std::size_t>(end - line), out_);
        std::fflush(out_);
        emit found(window);
        return;
    }
    if (look_ == reopenAfterLook && reopen_) {
        ++reopens_;
        reopen_();
    }
    if (++look_ >= looks) {
        return;
    }
    timer_->start(pauseMilliseconds);
}

void BackgroundLaunch::keepBehind(QQuickWindow* window) {
    connect(window, &QWindow::activeChanged, window, [window] {
        if (window->isActive()) {
            window->lower();
        }
    });
}

} // namespace korvanta::app
