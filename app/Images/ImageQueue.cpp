/*
 * Runs image operations on detached worker threads that share a heap of ready entries, a set of
 * unfinished operations and one mutex. Adding an operation puts it in the set and offers it; a
 * worker pops entries, skips stale ones, runs the operation and then erases it from the set.
 * Shutdown sets the stopping flag before it cancels, so later additions finish on the adding
 * thread, and it then waits until no worker is left. Entries still in the heap by then go through
 * run() too.
 */
#include "app/Images/ImageQueue.hpp"

#include <thread>

#include "app/Images/ImageQueueState.hpp"

namespace korvanta::app {

namespace {

// The queue whose worker the calling thread is, if any.
thread_local const ImageQueueState* workerOf = nullptr;

} // namespace

void ImageQueueState::push(Entry entry) {
    {
        std::lock_guard lock(mutex);
        ready.push(std::move(entry));
    }
    wake.notify_one();
}

// Counts each worker in `live` before its thread exists, so a shutdown right afterwards cannot see
// zero and return while a thread is still starting.
void ImageQueueState::startWorkers() {
    if (started) {
        return;
    }
    started = true;
    for (int index = 0; index < width; ++index) {
        ++live;
        // Detached: the workers keep the state alive; shutdown waits for `live` to reach zero.
        std::thread(&ImageQueueState::work, shared_from_this()).detach();
    }
}

void ImageQueueState::work(std::shared_ptr<ImageQueueState> state) {
    workerOf = state.get();
    std::unique_lock lock(state->mutex);
    while (true) {
        // Stopping alone does not end the loop: a worker leaves only once the heap is empty as
        // well.
        state->wake.wait(lock, [&] { return state->stopping || !state->ready.empty(); });
        if (state->ready.empty()) {
            break;
        }
        // The top has the highest priority, then the highest quality, then the lowest sequence: of
        // two entries equal in the first two, sequence 3 runs before 7.
        Entry entry = state->ready.top();
        state->ready.pop();
        ImageOperation& operation = *entry.operation;
        {
            std::lock_guard hold(operation.mutex_);
            // An operation that moved leaves its old entry in the heap. With the operation at
            // generation 2, an entry of generation 1 is skipped here; the state check keeps an
            // operation from being run twice.
            if (operation.state_ != ImageOperation::State::queued || operation.generation_ != entry.generation) {
                continue;
            }
            operation.state_ = ImageOperation::State::executing;
        }
        lock.unlock();
        operation.run();
        lock.lock();
        state->members.erase(entry.operation);
        // Dropped without the lock: the operation may be the last holder of what it captured.
        lock.unlock();
        entry.operation.reset();
        lock.lock();
    }
    --state->live;
    state->gone.notify_all();
    lock.unlock();
    workerOf = nullptr;
}

ImageQueue::ImageQueue(std::string name, int workers)
    : state_(std::make_shared<ImageQueueState>(std::move(name), workers < 1 ? 1 : workers)) {}

ImageQueue::~ImageQueue() { shutdown(); }

void ImageQueue::add(const std::shared_ptr<ImageOperation>& operation) {
    if (!operation) {
        return;
    }
    {
        std::lock_guard lock(operation->mutex_);
        if (operation->state_ != ImageOperation::State::idle) {
            return;
        }
        operation->state_ = ImageOperation::State::queued;
        operation->queue_ = state_;
        operation->sequence_ = state_->nextSequence.fetch_add(1);
    }
    bool stopped = false;
    {
        std::lock_guard lock(state_->mutex);
        stopped = state_->stopping;
        if (!stopped) {
            // Joins the set before offer(), since a worker erases the operation after running it;
            // inserted later, it could stay counted as unfinished.
            state_->members.insert(operation);
            state_->startWorkers();
        }
    }
    if (stopped) {
        // Nothing runs any more: the operation finishes here, cancelled.
        operation->cancel();
        {
            std::lock_guard lock(operation->mutex_);
            operation->state_ = ImageOperation::State::executing;
        }
        operation->run();
        return;
    }
    operation->offer(false);
}

void ImageQueue::cancelAll() {
    std::vector<std::shared_ptr<ImageOperation>> operations;
    {
        std::lock_guard lock(state_->mutex);
        operations.assign(state_->members.begin(), state_->members.end());
    }
    // The queue's mutex is free while cancel() runs, and the copied references keep alive what
    // workers erase meanwhile.
    for (const auto& operation : operations) {
        operation->cancel();
    }
}

void ImageQueue::shutdown() {
    std::vector<std::shared_ptr<ImageOperation>> operations;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) {
            return;
        }
        state_->stopping = true;
        operations.assign(state_->members.begin(), state_->members.end());
    }
    for (const auto& operation : operations) {
        operation->cancel();
    }
    operations.clear();
    state_->wake.notify_all();
    // Waiting on a worker would never end, as `live` still counts that very thread.
    if (onWorker()) {
        // This worker finishes what is left when it returns to its loop.
        return;
    }
    std::unique_lock lock(state_->mutex);
    state_->gone.wait(lock, [&] { return state_->live == 0; });
    // Workers that left before the last cancellations arrived leave those to this thread.
    std::vector<ImageQueueState::Entry> left;
    while (!state_->ready.empty()) {
        left.push_back(state_->ready.top());
        state_->ready.pop();
    }
    lock.unlock();
    for (auto& entry : left) {
        ImageOperation& operation = *entry.operation;
        {
            std::lock_guard hold(operation.mutex_);
            if (operation.state_ != ImageOperation::State::queued || operation.generation_ != entry.generation) {
                continue;
            }
            operation.state_ = ImageOperation::State::executing;
        }
        operation.run();
    }
    std::lock_guard again(state_->mutex);
    state_->members.clear();
}

const std::string& ImageQueue::name() const { return state_->name; }

int ImageQueue::workers() const { return state_->width; }

std::size_t ImageQueue::unfinished() const {
    std::lock_guard lock(state_->mutex);
    return state_->members.size();
}

bool ImageQueue::onWorker() const { return workerOf == state_.get(); }

} // namespace korvanta::app
