#pragma once

#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

namespace korvanta::test {

// An application object for tests that deliver work to the GUI thread.
class AppFixture {
public:
    AppFixture() {
        if (QCoreApplication::instance() == nullptr) {
            app_ = std::make_unique<QCoreApplication>(argc_, nullptr);
        }
    }
    // Lets the pooled threads end, so that what they keep per thread is released before the
    // leak check runs.
    ~AppFixture() { QThreadPool::globalInstance()->waitForDone(); }

private:
    int argc_ = 0;
    std::unique_ptr<QCoreApplication> app_;
};

// How long a test waits for a window to be shown or activated. A busy machine (the suite runs at
// twice the processors) can take far longer than the test library's five seconds to map a window
// on the virtual screen; the wait still ends as soon as the window is there.
inline constexpr int windowWait = 20000;

// Runs the event loop until the condition holds or the (generous) time-out passes.
inline bool waitUntil(const std::function<bool()>& condition, int milliseconds = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) {
            return false;
        }
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    return true;
}

// Runs the event loop for a while (to let anything queued arrive).
inline void pump(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
}

} // namespace korvanta::test
