/*
 * Carries one piece of work from waiting through execution to its completion, and keeps its queue
 * informed. Changes of priority, quality, cancellation or dependencies all go through offer(),
 * which pushes a fresh heap entry if the operation is queued and ready. run() executes the work,
 * publishes the result, releases dependents and then calls the completion. mutex_ guards the
 * state, but it is not held while the work, the completion or the queue's push runs.
 */
#include "app/Images/ImageOperation.hpp"

#include "app/Images/ImageQueueState.hpp"

namespace korvanta::app {

ImageOperation::ImageOperation(Work work) : work_(std::move(work)) {}

void ImageOperation::setPriority(int priority) {
    {
        std::lock_guard lock(mutex_);
        if (priority_ == priority) {
            return;
        }
        priority_ = priority;
    }
    // Before the operation is queued this does nothing: the new value is only stored, and a later
    // offer() reads it.
    offer(false);
}

void ImageOperation::setQuality(Quality quality) {
    {
        std::lock_guard lock(mutex_);
        if (quality_ == quality) {
            return;
        }
        quality_ = quality;
    }
    offer(false);
}

int ImageOperation::priority() const {
    std::lock_guard lock(mutex_);
    return priority_;
}

ImageOperation::Quality ImageOperation::quality() const {
    std::lock_guard lock(mutex_);
    return quality_;
}

void ImageOperation::addDependency(const std::shared_ptr<ImageOperation>& other) {
    if (!other || other.get() == this) {
        return;
    }
    bool waits = false;
    {
        // The two operations' mutexes are taken one after the other and never together, so no lock
        // order between operations can deadlock.
        std::lock_guard lock(other->mutex_);
        if (other->state_ != State::finished) {
            other->dependents_.push_back(weak_from_this());
            waits = true;
        }
    }
    if (waits) {
        // The other may finish right here: its release then counts down first, which is the
        // same sum, and this operation is not queued yet.
        std::lock_guard lock(mutex_);
        ++waiting_;
    }
}

void ImageOperation::setCompletion(Completion completion) {
    std::lock_guard lock(mutex_);
    completion_ = std::move(completion);
}

void ImageOperation::cancel() {
    {
        std::lock_guard lock(mutex_);
        // Cancelling twice or after the end has no effect. While the operation executes, the flag
        // is still set, but offer() then leaves the queue alone.
        if (cancelled_.load() || state_ == State::finished) {
            return;
        }
        cancelled_.store(true);
    }
    offer(true);
}

bool ImageOperation::isExecuting() const {
    std::lock_guard lock(mutex_);
    return state_ == State::executing;
}

bool ImageOperation::isFinished() const {
    std::lock_guard lock(mutex_);
    return state_ == State::finished;
}

ImageBox ImageOperation::result() const {
    std::lock_guard lock(mutex_);
    return result_;
}

void ImageOperation::run() {
    Work work;
    {
        std::lock_guard lock(mutex_);
        // The work is moved out under the lock, so it can run unlocked and cannot run a second
        // time.
        work = std::move(work_);
        work_ = nullptr;
    }
    ImageBox box;
    if (!cancelled_.load() && work) {
        box = work();
    }
    // What the work holds (the pipeline among it) goes now, not with the last reference.
    work = nullptr;
    Completion completion;
    std::vector<std::weak_ptr<ImageOperation>> dependents;
    {
        std::lock_guard lock(mutex_);
        // A result is kept even if cancel() came while the work was running, so isCancelled() and
        // a non-null result() can both hold.
        result_ = box;
        state_ = State::finished;
        completion = std::move(completion_);
        completion_ = nullptr;
        dependents = std::move(dependents_);
        dependents_.clear();
    }
    // Runs after the lock is released, since dependents take their own mutexes and the completion
    // may call result() on this operation, which locks mutex_ again.
    for (const auto& dependent : dependents) {
        if (auto operation = dependent.lock()) {
            operation->dependencyFinished();
        }
    }
    if (completion) {
        completion(*this);
    }
}

void ImageOperation::dependencyFinished() {
    {
        std::lock_guard lock(mutex_);
        --waiting_;
    }
    offer(false);
}

void ImageOperation::offer(bool cancelling) {
    std::shared_ptr<ImageQueueState> queue;
    ImageQueueState::Entry entry;
    {
        std::lock_guard lock(mutex_);
        // A cancelled operation passes even with dependencies unfinished, because it has no work
        // left that could need them.
        if (state_ != State::queued || (!cancelled_.load() && waiting_ > 0)) {
            return;
        }
        queue = queue_.lock();
        if (!queue) {
            return;
        }
        // An entry already in the heap is not removed: the higher generation outdates it.
        // sequence_ stays the same, so a moved operation keeps its age among equals.
        ++generation_;
        // A cancelled operation only has to finish: it goes first.
        entry.priority = cancelled_.load() || cancelling ? ImageQueueState::finishFirst : priority_;
        entry.quality = quality_ == Quality::userInitiated ? 1 : 0;
        entry.sequence = sequence_;
        entry.generation = generation_;
        entry.operation = shared_from_this();
    }
    queue->push(std::move(entry));
}

} // namespace korvanta::app
