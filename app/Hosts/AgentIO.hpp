#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QThreadPool>

namespace korvanta::app {

// Runs blocking work off the GUI thread and hands its result back on the receiver's thread.
class AgentIO {
public:
    template <typename Work, typename Done>
    static void run(QObject* receiver, Work work, Done done) {
        runIn(*QThreadPool::globalInstance(), receiver, std::move(work), std::move(done));
    }

    // The same on a pool of the caller's own (for long waits that should not hold up others).
    template <typename Work, typename Done>
    static void runIn(QThreadPool& pool, QObject* receiver, Work work, Done done) {
        QPointer<QObject> guard(receiver);
        pool.start([guard, work = std::move(work), done = std::move(done)]() mutable {
            auto result = std::make_shared<decltype(work())>(work());
            if (!guard) {
                return;
            }
            QMetaObject::invokeMethod(
                guard.data(),
                [guard, result, done = std::move(done)]() mutable {
                    if (guard) {
                        done(std::move(*result));
                    }
                },
                Qt::QueuedConnection);
        });
    }
};

} // namespace korvanta::app
