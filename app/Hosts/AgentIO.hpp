#pragma once

#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

namespace korvanta::app {

// Runs blocking work off the GUI thread and hands its result back on the GUI thread.
//
// Receivers live on the GUI thread. Work never touches a receiver from its own thread: the result
// travels through the application object (which outlives every receiver) and the receiver is
// checked on the GUI thread, where it is deleted, right before the result is handed to it.
class AgentIO {
public:
    // Tell ThreadSanitizer that everything written before handOver(token) on one thread is seen by
    // the thread that calls takeOver(token) (a hand-over made inside Qt, which it cannot see).
    // Nothing in other builds.
    static void handOver(const void* token);
    static void takeOver(const void* token);

    template <typename Work, typename Done>
    static void run(QObject* receiver, Work work, Done done) {
        runIn(*QThreadPool::globalInstance(), receiver, std::move(work), std::move(done));
    }

    // The same on a pool of the caller's own (for long waits that should not hold up others).
    template <typename Work, typename Done>
    static void runIn(QThreadPool& pool, QObject* receiver, Work work, Done done) {
        QPointer<QObject> guard(receiver);
        auto token = std::make_shared<char>();
        std::function<void()> job = [token, guard, work = std::move(work), done = std::move(done)]() mutable {
            takeOver(token.get());
            auto result = std::make_shared<decltype(work())>(work());
            deliver(guard, [result, done = std::move(done)]() mutable { done(std::move(*result)); });
        };
        // The pool's own hand-over is out of ThreadSanitizer's sight: the job is complete here.
        handOver(token.get());
        pool.start(std::move(job));
    }

    // Queues `job` for the GUI thread, where it runs only if `receiver` still exists by then. Safe
    // from any thread.
    template <typename Job>
    static void deliver(const QPointer<QObject>& receiver, Job job) {
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr || receiver.isNull()) {
            return;
        }
        QMetaObject::invokeMethod(
            application,
            [receiver, job = std::move(job)]() mutable {
                if (receiver) {
                    job();
                }
            },
            Qt::QueuedConnection);
    }
};

} // namespace korvanta::app
