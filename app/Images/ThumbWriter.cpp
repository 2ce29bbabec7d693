/*
 * Runs queued jobs one after another on a single thread that starts with the first accepted job.
 * One mutex guards the queue, the byte count and the flags, and is released while a job runs, so
 * callers can go on queueing. Stopping refuses new jobs at once and lets queued ones start until a
 * deadline.
 */
#include "app/Images/ThumbWriter.hpp"

#include <atomic>

#include <pthread.h>

namespace korvanta::app {

namespace {

std::atomic<ThumbWriter*> sharedWriter{nullptr};
std::mutex sharedMutex;

} // namespace

ThumbWriter& ThumbWriter::shared() {
    // Once the writer exists this load avoids the mutex; the second test under the lock keeps two
    // first callers from making two.
    if (ThumbWriter* writer = sharedWriter.load()) {
        return *writer;
    }
    std::lock_guard lock(sharedMutex);
    if (sharedWriter.load() == nullptr) {
        // Kept for the whole run: jobs of closing projects may still be on their way to it.
        sharedWriter.store(new ThumbWriter());
    }
    return *sharedWriter.load();
}

void ThumbWriter::stopShared(std::chrono::milliseconds grace) {
    if (ThumbWriter* writer = sharedWriter.load()) {
        writer->stop(grace);
    }
}

ThumbWriter::~ThumbWriter() { stop(std::chrono::milliseconds(0)); }

void ThumbWriter::enqueue(std::function<void()> job) { enqueue(std::move(job), 0); }

bool ThumbWriter::enqueue(std::function<void()> job, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    if (stopping_) {
        return false;
    }
    // The running job's bytes still count. With 60 MiB held of 64, a 4 MiB job fits and a 5 MiB
    // one is dropped; jobs of 0 bytes are not limited.
    if (bytes > 0 && held_ + bytes > heldLimit_) {
        ++dropped_;
        return false;
    }
    held_ += bytes;
    jobs_.push_back(Job{std::move(job), bytes});
    if (!thread_.joinable()) {
        thread_ = std::thread(&ThumbWriter::run, this);
    }
    wake_.notify_one();
    return true;
}

std::size_t ThumbWriter::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

std::size_t ThumbWriter::backlog() const {
    std::lock_guard lock(mutex_);
    return jobs_.size() + (running_ ? 1 : 0);
}

void ThumbWriter::waitIdle() {
    std::unique_lock lock(mutex_);
    // Must not be called from a job, which would wait for itself.
    idle_.wait(lock, [&] { return jobs_.empty() && !running_; });
}

void ThumbWriter::stop(std::chrono::milliseconds grace) {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            stopping_ = true;
            // Only the first stop sets the deadline; later calls cannot extend it.
            deadline_ = std::chrono::steady_clock::now() + grace;
        }
        thread = std::move(thread_);
        wake_.notify_all();
    }
    // Joined without the mutex, which `run` needs to finish. A job that stops its own writer
    // cannot join itself, so the thread is detached.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) {
        thread.join();
    } else if (thread.joinable()) {
        thread.detach();
    }
}

void ThumbWriter::run() {
    ::pthread_setname_np(::pthread_self(), "thumb writer");
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        // The deadline is checked between jobs only: with 2 s of grace and jobs of 1.5 s, the
        // second starts in time and finishes at 3 s, and the third is dropped.
        if (jobs_.empty() || (stopping_ && std::chrono::steady_clock::now() >= deadline_)) {
            jobs_.clear();
            held_ = 0;
            idle_.notify_all();
            if (stopping_) {
                return;
            }
            continue;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        running_ = true;
        lock.unlock();
        job.run();
        // Frees what the job captured before its bytes are given back, and outside the lock.
        job.run = nullptr;
        lock.lock();
        held_ -= job.bytes;
        running_ = false;
        if (jobs_.empty()) {
            idle_.notify_all();
        }
    }
}

} // namespace korvanta::app
