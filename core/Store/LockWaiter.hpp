#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace korvanta {

// Waits for an exclusive flock in a thread of its own, blocked in the kernel, so that the lock
// passes to this waiter the moment its holder releases it (waiters that poll lose it to whoever
// asks first, and can starve), while the caller still stops waiting at its deadline. A waiter the
// caller stopped waiting for keeps waiting: a later call takes the lock from it, and when nobody
// wants it any more it gives the lock back and closes its descriptor. One thread per waiter.
class LockWaiter {
public:
    // Starts waiting on fd, which the waiter takes over. Throws std::system_error when no thread
    // can be started (fd is then closed).
    static std::shared_ptr<LockWaiter> start(int fd);

    struct Taken {
        enum class Outcome { held, timedOut, failed, gone };
        Outcome outcome = Outcome::timedOut;
        // held: the descriptor that holds the lock, now the caller's.
        int fd = -1;
        // failed: the errno of flock.
        int error = 0;
    };
    // Waits until the lock is held or the deadline passes. `gone` when this waiter already gave
    // the lock back (start another).
    Taken take(std::chrono::steady_clock::time_point deadline);
    // The thread is done: the lock was handed over or given back.
    bool finished() const;

private:
    explicit LockWaiter(int fd) : fd_(fd) {}
    void run();

    mutable std::mutex mutex_;
    std::condition_variable done_;
    int fd_;
    bool locked_ = false;
    bool finished_ = false;
    bool wanted_ = true;
    int error_ = 0;
};

} // namespace korvanta
