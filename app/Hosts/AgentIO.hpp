#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>

namespace korvanta::app {

// The one hand-over between the GUI thread and worker threads: work goes to a thread pool, and
// results come back to the GUI thread for a receiver that lives there.
//
// Work never touches a receiver from its own thread: the result travels through the application
// object (which outlives every receiver) and the receiver is checked on the GUI thread, where it
// is deleted, right before the result is handed to it.
//
// Qt's queues hand work over behind locks ThreadSanitizer cannot see (Qt is not built with it), so
// each hand-over carries a seal that tells the detector what the receiving thread may see.
class AgentIO {
public:
    // The detector's view of one hand-over. A seal is the last member of what is handed over:
    // built after everything it covers (its release follows their writes), opened by the receiving
    // thread before that thread reads anything else, and destroyed before the rest. What the
    // receiving thread did is closed under it again when what was handed over may be destroyed on
    // the sending thread (Qt drops a queued call's last reference on whichever thread lets go of it
    // last). Nothing in builds without ThreadSanitizer.
    class Seal {
    public:
        Seal() noexcept { handOver(this); }
        Seal(const Seal&) noexcept { handOver(this); }
        Seal(Seal&&) noexcept { handOver(this); }
        Seal& operator=(const Seal&) = delete;
        Seal& operator=(Seal&&) = delete;
        ~Seal() { takeOver(this); }
        void open() const noexcept { takeOver(this); }
        void close() const noexcept { handOver(this); }
    };

    // Runs `work` on `pool`.
    template <typename Work>
    static void start(QThreadPool& pool, Work work) {
        pool.start(new PoolJob<Work>(std::move(work)));
    }

    // The same on the global pool.
    template <typename Work>
    static void start(Work work) {
        start(*QThreadPool::globalInstance(), std::move(work));
    }

    // Queues `job` for the GUI thread, where it runs only if `receiver` still exists by then. Safe
    // from any thread.
    template <typename Job>
    static void deliver(const QPointer<QObject>& receiver, Job job) {
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr || receiver.isNull()) {
            return;
        }
        QMetaObject::invokeMethod(application, Delivery<Job>{receiver, std::move(job), {}}, Qt::QueuedConnection);
    }

    // Runs `work` on the global pool and `done` with its result on the GUI thread while `receiver`
    // lives.
    template <typename Work, typename Done>
    static void run(QObject* receiver, Work work, Done done) {
        runIn(*QThreadPool::globalInstance(), receiver, std::move(work), std::move(done));
    }

    // The same on a pool of the caller's own (for long waits that should not hold up others).
    template <typename Work, typename Done>
    static void runIn(QThreadPool& pool, QObject* receiver, Work work, Done done) {
        QPointer<QObject> guard(receiver);
        start(pool, [guard, work = std::move(work), done = std::move(done)]() mutable {
            deliver(guard, [result = work(), done = std::move(done)]() mutable { done(std::move(result)); });
        });
    }

private:
    // Tell ThreadSanitizer that everything written before handOver(token) on one thread is seen by
    // the thread that calls takeOver(token).
    static void handOver(const void* token);
    static void takeOver(const void* token);

    template <typename Work>
    class PoolJob final : public QRunnable {
    public:
        explicit PoolJob(Work work) : work_(std::move(work)) {}
        void run() override {
            seal_.open();
            work_();
        }

    private:
        Work work_;
        Seal seal_;
    };

    template <typename Job>
    struct Delivery {
        QPointer<QObject> receiver;
        Job job;
        Seal seal;
        void operator()() {
            seal.open();
            if (receiver) {
                job();
            }
            seal.close();
        }
    };
};

} // namespace korvanta::app
