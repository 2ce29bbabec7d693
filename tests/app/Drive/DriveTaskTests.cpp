// The drives' coroutines keep every value they are given alive exactly as long as C++ says, no
// shorter: a guard captured by a wait's condition or by work run off the thread is made and
// destroyed as often, across the waits that suspend the task.
#include <atomic>
#include <chrono>
#include <functional>
#include <utility>

#include <QObject>
#include <gtest/gtest.h>

#include "app/Drive/DriveTask.hpp"
#include "tests/app/Support/EventLoop.hpp"

namespace korvanta::app {
namespace {

using namespace std::chrono_literals;

// Counts its constructions and destructions (the copy taken off the thread goes on the worker).
struct Guard {
    static inline std::atomic<int> made = 0;
    static inline std::atomic<int> gone = 0;
    Guard() { ++made; }
    Guard(const Guard&) { ++made; }
    Guard(Guard&&) noexcept { ++made; }
    Guard& operator=(const Guard&) = default;
    Guard& operator=(Guard&&) noexcept = default;
    ~Guard() { ++gone; }
    static void reset() {
        made = 0;
        gone = 0;
    }
};

// Every value with a destructor that an awaited operand needs is a named local first.
DriveTask waitingWith(QObject* context, int& polled, bool& held) {
    Guard guard;
    std::function<bool()> third = [guard, &polled] { return ++polled >= 3; };
    co_await DriveTask::poll(context, third, std::chrono::seconds(20), held, 10ms);
}

DriveTask workingWith(QObject* context, int& result) {
    Guard guard;
    std::function<int()> work = [guard] { return 42; };
    result = co_await DriveTask::offThread(context, work);
}

DriveTask sleepingWith(QObject* context, Guard guard, int& woken) {
    co_await DriveTask::sleep(context, 10ms);
    ++woken;
}

DriveTask handingOn(QObject* context, int& woken) {
    Guard guard;
    co_await sleepingWith(context, guard, woken);
    co_await sleepingWith(context, guard, woken);
}

// The waits take their function only as a named object: a lambda or a function handed in
// straight does not compile.
template <class Condition>
concept Pollable = requires(QObject* context, Condition&& condition, bool& held) {
    DriveTask::poll(context, std::forward<Condition>(condition), std::chrono::seconds(1), held);
};
template <class Work>
concept Workable = requires(QObject* context, Work&& work) { DriveTask::offThread(context, std::forward<Work>(work)); };
[[maybe_unused]] const auto always = [] { return true; };
static_assert(Pollable<std::function<bool()>&>);
static_assert(!Pollable<std::function<bool()>>);
static_assert(!Pollable<decltype(always)>);
static_assert(!Pollable<decltype(always)&>);
static_assert(Workable<std::function<int()>&>);
static_assert(!Workable<std::function<int()>>);

// Runs a root task to its end on the event loop.
bool runToEnd(DriveTask& task) {
    bool ended = false;
    task.start([&ended] { ended = true; });
    return test::waitUntil([&ended] { return ended; });
}

TEST(DriveTask, AConditionsCapturesAreDestroyedOnceAcrossItsWaits) {
    test::AppFixture app;
    QObject context;
    Guard::reset();
    int polled = 0;
    bool held = false;
    {
        DriveTask task = waitingWith(&context, polled, held);
        ASSERT_TRUE(runToEnd(task));
    }
    EXPECT_TRUE(held);
    EXPECT_EQ(polled, 3);
    EXPECT_GT(Guard::made.load(), 1);
    EXPECT_EQ(Guard::gone.load(), Guard::made.load());
}

TEST(DriveTask, ATaskParameterHandedOnIsDestroyedOnce) {
    test::AppFixture app;
    QObject context;
    Guard::reset();
    int woken = 0;
    {
        DriveTask task = handingOn(&context, woken);
        ASSERT_TRUE(runToEnd(task));
    }
    EXPECT_EQ(woken, 2);
    EXPECT_GT(Guard::made.load(), 2);
    EXPECT_EQ(Guard::gone.load(), Guard::made.load());
}

TEST(DriveTask, AWaitThatRunsOutSaysSo) {
    test::AppFixture app;
    QObject context;
    int polled = 0;
    bool held = true;
    std::function<bool()> never = [&polled] {
        ++polled;
        return false;
    };
    DriveTask task = DriveTask::poll(&context, never, 30ms, held, 5ms);
    ASSERT_TRUE(runToEnd(task));
    EXPECT_FALSE(held);
    EXPECT_GE(polled, 2);
}

TEST(DriveTask, OffThreadWorksCapturesAreDestroyedOnce) {
    test::AppFixture app;
    QObject context;
    Guard::reset();
    int result = 0;
    {
        DriveTask task = workingWith(&context, result);
        ASSERT_TRUE(runToEnd(task));
    }
    EXPECT_EQ(result, 42);
    // The worker thread drops its copy of the work after it has posted the result.
    EXPECT_TRUE(test::waitUntil([] { return Guard::gone.load() >= Guard::made.load(); }));
    EXPECT_GT(Guard::made.load(), 1);
    EXPECT_EQ(Guard::gone.load(), Guard::made.load());
}

} // namespace
} // namespace korvanta::app
