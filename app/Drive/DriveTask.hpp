#pragma once

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "app/Hosts/AgentIO.hpp"

namespace korvanta::app {

// A step of a scripted drive written as a coroutine on the GUI thread: it suspends only in
// `sleep` (a timer; the event loop and the window keep running), in `poll`, in `offThread` and in
// awaiting another task, never blocking the thread. A task starts when it is awaited or
// `start`ed, and its frame is freed with the task object; destroying a suspended root task frees
// the whole chain, and a sleep whose `context` is gone never resumes.
//
// The one rule for every `co_await` here: its operand builds no temporary with a destructor
// besides the awaited task or awaiter itself. A lambda with captures, a std::function, a string, a
// Qt value made for an argument is a named local first, and the operand names it:
//
//     std::function<bool()> ready = [watched] { return !watched || watched->canSend(); };
//     co_await waitUntil(ready, 60, held);                 // right
//     co_await waitUntil([watched] { ... }, 60, held);     // wrong: GCC 12 frees `watched` twice
//
// GCC 12 destroys such a temporary once more than it made it (a captured QPointer's reference
// block is then freed while its object still uses it; a captured QImage's pixels are freed
// twice); clang destroys it once, and GCC too once it is a named local. `poll` and `offThread`
// therefore take their function by lvalue reference: a lambda handed straight in does not
// compile. Arguments of trivially destructible types (pointers, numbers, references to named
// objects, views of literals) may stay in the operand.
class DriveTask {
public:
    struct promise_type {
        std::coroutine_handle<> continuation;
        std::exception_ptr error;
        std::function<void()> finished;

        DriveTask get_return_object() { return DriveTask(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct Final {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> done) noexcept {
                promise_type& promise = done.promise();
                if (promise.continuation) {
                    return promise.continuation;
                }
                if (promise.finished) {
                    // Called last: it may free the task.
                    auto finished = std::move(promise.finished);
                    finished();
                }
                return std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        Final final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    DriveTask() = default;
    explicit DriveTask(Handle handle) : handle_(handle) {}
    DriveTask(DriveTask&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    DriveTask& operator=(DriveTask&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    DriveTask(const DriveTask&) = delete;
    DriveTask& operator=(const DriveTask&) = delete;
    ~DriveTask() { reset(); }

    // Runs a root task up to its first suspension; `finished` is called when it ends.
    void start(std::function<void()> finished = {}) {
        if (handle_ && !handle_.done()) {
            handle_.promise().finished = std::move(finished);
            handle_.resume();
        }
    }
    bool done() const { return !handle_ || handle_.done(); }

    // Awaiting a task runs it and resumes the awaiting one when it ends.
    bool await_ready() const noexcept { return done(); }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
        handle_.promise().continuation = awaiting;
        return handle_;
    }
    void await_resume() {
        if (handle_ && handle_.promise().error) {
            std::rethrow_exception(handle_.promise().error);
        }
    }

    // Suspends the task for `duration` on the monotonic clock; resumes only while `context`
    // lives.
    struct Sleep {
        QObject* context;
        std::chrono::milliseconds duration;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> awaiting) const {
            QTimer::singleShot(duration, Qt::PreciseTimer, context, [awaiting] { awaiting.resume(); });
        }
        void await_resume() const noexcept {}
    };
    static Sleep sleep(QObject* context, std::chrono::milliseconds duration) { return {context, duration}; }

    // Tests `condition` at once and then every `every` until it holds (`held` true) or more than
    // `limit` has passed since the first test (`held` false). The condition must outlive the
    // wait: a named local of the awaiting task.
    static DriveTask poll(QObject* context, std::function<bool()>& condition, std::chrono::steady_clock::duration limit,
                          bool& held, std::chrono::milliseconds every = std::chrono::milliseconds(100));

    // Runs `work` on a thread of its own and resumes the task on the GUI thread with its result,
    // only while `context` lives. The result is shared with the thread, so a task freed meanwhile
    // leaves the thread nothing dangling to write. It comes back through AgentIO: the thread may
    // drop the delivery (and the emptied result in it) after the GUI thread has taken the result.
    template <class Result>
    struct OffThread {
        QObject* context;
        std::function<Result()> work;
        std::shared_ptr<std::optional<Result>> result = std::make_shared<std::optional<Result>>();
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> awaiting) {
            QPointer<QObject> guard(context);
            std::thread([guard, work = std::move(work), result = result, awaiting]() mutable {
                AgentIO::deliver(guard, [result, awaiting, made = work()]() mutable {
                    *result = std::move(made);
                    awaiting.resume();
                });
            }).detach();
        }
        Result await_resume() { return std::move(**result); }
    };
    // Takes the work over from `work`, a named local of the awaiting task.
    template <class Result>
    static OffThread<Result> offThread(QObject* context, std::function<Result()>& work) {
        return {context, std::move(work)};
    }

private:
    void reset() {
        if (handle_) {
            handle_.destroy();
            handle_ = {};
        }
    }

    Handle handle_;
};

} // namespace korvanta::app
