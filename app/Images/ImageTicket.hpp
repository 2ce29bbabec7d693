#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "app/Images/ImageBox.hpp"

namespace korvanta::app {

class ImageOperation;

// One caller's wait for an image of the pipeline (see ImagePipeline::image). Cancelling it
// cancels the decode when it has not started (a running decode still finishes and is cached)
// and stops the answer: a cancelled ticket's callback is never called. Thread-safe.
class ImageTicket {
public:
    void cancel();
    bool isCancelled() const;
    // Whether the pipeline gave its answer (an image or nothing). An answer for the GUI thread
    // may still be on its way there.
    bool isAnswered() const;

private:
    friend class ImagePipeline;

    mutable std::mutex mutex_;
    std::shared_ptr<ImageOperation> operation_;
    std::function<void(ImageBox)> done_;
    bool cancelled_ = false;
    bool retried_ = false;
    bool answered_ = false;
};

} // namespace korvanta::app
