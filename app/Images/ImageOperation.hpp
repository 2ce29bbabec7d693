#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/Images/ImageBox.hpp"

namespace korvanta::app {

class ImageQueue;
struct ImageQueueState;

// One unit of work of an image queue: a decode that yields an image or nothing.
//
// It starts when a worker of its queue takes it: the highest priority first, then the higher
// quality of service, then the earliest added. It waits for the operations it depends on (in any
// queue) to finish. Cancelling before it starts makes it finish at once without running its work
// (its result stays empty, its completion still runs); cancelling a running operation does not
// interrupt the work. The completion runs once, on the thread that finished the operation, after
// the operations depending on it were released. Thread-safe.
class ImageOperation : public std::enable_shared_from_this<ImageOperation> {
public:
    using Work = std::function<ImageBox()>;
    using Completion = std::function<void(ImageOperation&)>;

    enum Priority : int { low = -4, normal = 0, high = 4 };
    enum class Quality { utility, userInitiated };

    // An operation exists only with its work.
    explicit ImageOperation(Work work);
    ImageOperation(const ImageOperation&) = delete;
    ImageOperation& operator=(const ImageOperation&) = delete;

    // Changing either of a queued operation moves it to its new place in the queue.
    void setPriority(int priority);
    void setQuality(Quality quality);
    int priority() const;
    Quality quality() const;

    // Makes this operation wait for `other`; only before the operation is added to a queue. An
    // operation that has already finished is no wait.
    void addDependency(const std::shared_ptr<ImageOperation>& other);
    void setCompletion(Completion completion);

    void cancel();
    bool isCancelled() const { return cancelled_.load(); }
    bool isExecuting() const;
    bool isFinished() const;
    // What the work produced; null before it finished, when cancelled before it started, or when
    // the work gave nothing.
    ImageBox result() const;

private:
    friend class ImageQueue;
    friend struct ImageQueueState;

    enum class State { idle, queued, executing, finished };

    // Runs the work (unless cancelled), finishes and completes. On a queue's worker.
    void run();
    void dependencyFinished();
    // Puts the operation into its queue's ready heap when it is queued and ready.
    void offer(bool cancelling);

    mutable std::mutex mutex_;
    Work work_;
    Completion completion_;
    State state_ = State::idle;
    std::atomic<bool> cancelled_{false};
    int priority_ = normal;
    Quality quality_ = Quality::userInitiated;
    // Unfinished operations this one waits for.
    int waiting_ = 0;
    std::vector<std::weak_ptr<ImageOperation>> dependents_;
    std::weak_ptr<ImageQueueState> queue_;
    // Counts the operation's places in the heap; only the newest is live.
    std::uint64_t generation_ = 0;
    std::uint64_t sequence_ = 0;
    ImageBox result_;
};

} // namespace korvanta::app
