/*
 * Cancels a caller's wait by dropping its callback under the ticket's mutex; repeated cancels do
 * nothing.
 */
#include "app/Images/ImageTicket.hpp"

#include "app/Images/ImageOperation.hpp"

namespace korvanta::app {

void ImageTicket::cancel() {
    std::shared_ptr<ImageOperation> operation;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) {
            return;
        }
        cancelled_ = true;
        done_ = nullptr;
        operation = operation_;
    }
    // Runs after the ticket's mutex is released, so cancelling the operation never happens under
    // that lock.
    if (operation) {
        operation->cancel();
    }
}

bool ImageTicket::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool ImageTicket::isAnswered() const {
    std::lock_guard lock(mutex_);
    return answered_;
}

} // namespace korvanta::app
