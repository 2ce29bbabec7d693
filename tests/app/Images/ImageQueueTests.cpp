/*
 * Runs operations on real queue threads and checks their order, cancellation, dependencies and
 * what happens when a queue is destroyed. A Log makes the operations, whose work and completions
 * write into it from the queue's threads. The usual course is to start an operation that waits at
 * the gate, call waitBlocked, arrange the rest while that worker is busy, then release it and wait
 * for a number of completions before reading the lists. The Log is declared before the queues, so
 * it outlives the callbacks that point to it.
 */
#include "app/Images/ImageQueue.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace korvanta::app {
namespace {

// What the operations of a test did, in order, and a gate the first of them can wait at.
struct Log {
    // The queue's threads and the test share the lists and flags, so these are touched under the
    // mutex until the awaited completions are in.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> ran;
    std::vector<std::string> completed;
    bool open = false;
    bool blocked = false;

    std::shared_ptr<ImageOperation> operation(const std::string& name, bool waitsAtGate = false) {
        auto made = std::make_shared<ImageOperation>([this, name, waitsAtGate] {
            std::unique_lock lock(mutex);
            ran.push_back(name);
            if (waitsAtGate) {
                blocked = true;
                changed.notify_all();
                // The wait gives up the mutex, so the test can get through waitBlocked and
                // release. Its limit of 20 seconds lets the worker go on when a failed assertion
                // ends the test before release.
                changed.wait_for(lock, std::chrono::seconds(20), [&] { return open; });
            }
            return makeImageBox(QImage(1, 1, QImage::Format_ARGB32_Premultiplied));
        });
        made->setCompletion([this, name](ImageOperation& done) {
            std::lock_guard lock(mutex);
            completed.push_back(name + (done.result() ? "" : " (nothing)"));
            changed.notify_all();
        });
        return made;
    }
    bool waitBlocked() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return blocked; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool waitCompleted(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return completed.size() >= count; });
    }
};

TEST(ImageQueue, RunsTheHighestPriorityFirstAndMovesAPromotedOperation) {
    Log log;
    ImageQueue queue("test", 1);
    queue.add(log.operation("gate", true));
    ASSERT_TRUE(log.waitBlocked());
    auto early = log.operation("low early");
    early->setPriority(ImageOperation::low);
    auto late = log.operation("low late");
    late->setPriority(ImageOperation::low);
    auto utility = log.operation("normal utility");
    utility->setQuality(ImageOperation::Quality::utility);
    auto normal = log.operation("normal");
    auto promoted = log.operation("promoted");
    promoted->setPriority(ImageOperation::low);
    // All five are added while the gate holds the only worker, so none can start before the
    // priorities are settled.
    for (const auto& each : {early, late, utility, normal, promoted}) {
        queue.add(each);
    }
    promoted->setPriority(ImageOperation::high);
    log.release();
    ASSERT_TRUE(log.waitCompleted(6));
    // The promoted one was added last and as low, yet runs first after the gate. At equal
    // priority, utility quality comes after the default, and the two low ones keep the order of
    // adding.
    EXPECT_EQ(log.ran, (std::vector<std::string>{"gate", "promoted", "normal", "normal utility", "low early", "low late"}));
}

TEST(ImageQueue, CancellingBeforeTheStartSkipsTheWorkButStillCompletes) {
    Log log;
    ImageQueue queue("test", 1);
    auto gate = log.operation("gate", true);
    queue.add(gate);
    ASSERT_TRUE(log.waitBlocked());
    auto waiting = log.operation("waiting");
    queue.add(waiting);
    waiting->cancel();
    gate->cancel();
    EXPECT_TRUE(gate->isExecuting()) << "a running operation goes on";
    log.release();
    ASSERT_TRUE(log.waitCompleted(2));
    EXPECT_EQ(log.ran, std::vector<std::string>{"gate"});
    EXPECT_TRUE(gate->result()) << "its image is kept";
    EXPECT_TRUE(waiting->isFinished());
    EXPECT_FALSE(waiting->result());
    // The worker lets go of an operation just after its completion has run.
    for (int tries = 0; tries < 20000 && queue.unfinished() > 0; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(queue.unfinished(), 0u);
}

TEST(ImageQueue, AnOperationWaitsForItsDependencyInAnotherQueue) {
    Log log;
    ImageQueue first("first", 1);
    ImageQueue second("second", 2);
    auto before = log.operation("before", true);
    auto after = log.operation("after");
    after->addDependency(before);
    // The second queue has idle workers, so only the dependency can hold this operation back. It
    // is added before its dependency is in any queue.
    second.add(after);
    first.add(before);
    ASSERT_TRUE(log.waitBlocked());
    EXPECT_FALSE(after->isExecuting());
    EXPECT_FALSE(after->isFinished());
    log.release();
    ASSERT_TRUE(log.waitCompleted(2));
    EXPECT_EQ(log.ran, (std::vector<std::string>{"before", "after"}));

    // A finished operation is no wait; a cancelled dependent stops waiting.
    auto done = log.operation("done");
    done->addDependency(before);
    second.add(done);
    ASSERT_TRUE(log.waitCompleted(3));
    auto blocker = log.operation("blocker");
    auto dependent = log.operation("dependent");
    dependent->addDependency(blocker);
    // The blocker is never added to a queue, so it cannot finish and only the cancelling below can
    // complete the dependent.
    second.add(dependent);
    dependent->cancel();
    ASSERT_TRUE(log.waitCompleted(4));
    EXPECT_EQ(log.completed.back(), "dependent (nothing)");
}

TEST(ImageQueue, GoingAwayCompletesEveryOperationLeft) {
    Log log;
    auto queue = std::make_unique<ImageQueue>("test", 1);
    queue->add(log.operation("gate", true));
    ASSERT_TRUE(log.waitBlocked());
    auto left = log.operation("left");
    queue->add(left);
    log.release();
    queue.reset();
    EXPECT_TRUE(left->isFinished());
    // No wait here: destroying the queue must have run both completions by the time reset returns.
    EXPECT_EQ(log.completed.size(), 2u);
}

} // namespace
} // namespace korvanta::app
