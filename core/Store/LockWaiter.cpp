#include "core/Store/LockWaiter.hpp"

#include <cerrno>
#include <system_error>
#include <thread>

#include <sys/file.h>
#include <unistd.h>

namespace korvanta {

std::shared_ptr<LockWaiter> LockWaiter::start(int fd) {
    std::shared_ptr<LockWaiter> waiter(new LockWaiter(fd));
    try {
        std::thread([waiter] { waiter->run(); }).detach();
    } catch (...) {
        ::close(fd);
        throw;
    }
    return waiter;
}

void LockWaiter::run() {
    int result;
    do {
        result = ::flock(fd_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    const int error = result == 0 ? 0 : errno;
    std::lock_guard<std::mutex> guard(mutex_);
    locked_ = true;
    error_ = error;
    if (!wanted_ || error != 0) {
        // Nobody waits for it any more (or it failed): given back at once.
        if (error == 0) {
            ::flock(fd_, LOCK_UN);
        }
        if (!wanted_) {
            ::close(fd_);
            fd_ = -1;
            finished_ = true;
        }
    }
    done_.notify_all();
}

LockWaiter::Taken LockWaiter::take(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> guard(mutex_);
    Taken taken;
    if (finished_) {
        taken.outcome = Taken::Outcome::gone;
        return taken;
    }
    wanted_ = true;
    if (!done_.wait_until(guard, deadline, [&] { return locked_; })) {
        wanted_ = false;
        taken.outcome = Taken::Outcome::timedOut;
        return taken;
    }
    finished_ = true;
    taken.fd = fd_;
    fd_ = -1;
    if (error_ != 0) {
        taken.outcome = Taken::Outcome::failed;
        taken.error = error_;
        return taken;
    }
    taken.outcome = Taken::Outcome::held;
    return taken;
}

bool LockWaiter::finished() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return finished_;
}

} // namespace korvanta
