#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "app/Images/ImageOperation.hpp"

namespace korvanta::app {

struct ImageQueueState;

// A queue of image operations run by a fixed number of worker threads of its own (started with
// the first operation), taking the ready operation of highest priority first (see
// ImageOperation). Operations can be promoted while queued and may depend on operations of other
// queues.
//
// Destroying the queue cancels what has not started and waits for the workers to finish what
// they run, except for a worker that destroys it itself (it leaves once it is done).
class ImageQueue {
public:
    ImageQueue(std::string name, int workers);
    ~ImageQueue();
    ImageQueue(const ImageQueue&) = delete;
    ImageQueue& operator=(const ImageQueue&) = delete;

    // Queues an operation (once). After shutdown() it is cancelled and completed at once.
    void add(const std::shared_ptr<ImageOperation>& operation);
    // Cancels every operation of the queue that has not finished.
    void cancelAll();
    // Cancels everything, lets no new operation run and waits for the workers to finish what they
    // run (on one of the workers, it leaves the waiting to that worker's loop).
    void shutdown();

    const std::string& name() const;
    int workers() const;
    // Operations added and not finished yet.
    std::size_t unfinished() const;
    // Whether the calling thread is one of this queue's workers.
    bool onWorker() const;

private:
    std::shared_ptr<ImageQueueState> state_;
};

} // namespace korvanta::app
