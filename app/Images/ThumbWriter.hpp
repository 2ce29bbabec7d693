#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace korvanta::app {

// The one serial queue "Korvanta thumb writer" that writes every thumbnail PNG and every widths
// file of every open project, one job at a time, in the order given, on a thread of its own
// (started with the first job). Jobs check themselves whether their project is still open.
class ThumbWriter {
public:
    // The application's writer.
    static ThumbWriter& shared();
    // Ends the application's writer at quit (nothing when it never started): what is queued
    // runs for at most `grace`, the rest is dropped, and so is every later job.
    static void stopShared(std::chrono::milliseconds grace);

    ThumbWriter() = default;
    ~ThumbWriter();
    ThumbWriter(const ThumbWriter&) = delete;
    ThumbWriter& operator=(const ThumbWriter&) = delete;

    void enqueue(std::function<void()> job);
    // Jobs queued or running.
    std::size_t backlog() const;
    // Waits until no job is queued or running.
    void waitIdle();
    void stop(std::chrono::milliseconds grace);

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    bool running_ = false;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point deadline_;
    std::thread thread_;
};

} // namespace korvanta::app
