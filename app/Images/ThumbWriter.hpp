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
//
// A job that carries a decoded image holds it until it runs; when the workers decode faster than
// the writer encodes (a first scroll through a large project), those images would pile up. So at
// most `heldBytes` of them wait: a thumbnail past that is not written, and is decoded again the
// next time it is asked for.
class ThumbWriter {
public:
    static constexpr std::size_t defaultHeldBytes = 64ULL << 20;

    // The application's writer.
    static ThumbWriter& shared();
    // Ends the application's writer at quit (nothing when it never started): what is queued
    // runs for at most `grace`, the rest is dropped, and so is every later job.
    static void stopShared(std::chrono::milliseconds grace);

    explicit ThumbWriter(std::size_t heldBytes = defaultHeldBytes) : heldLimit_(heldBytes) {}
    ~ThumbWriter();
    ThumbWriter(const ThumbWriter&) = delete;
    ThumbWriter& operator=(const ThumbWriter&) = delete;

    void enqueue(std::function<void()> job);
    // A job holding `bytes` of image; false (and the job dropped) when that would pass the limit.
    bool enqueue(std::function<void()> job, std::size_t bytes);
    // Jobs queued or running.
    std::size_t backlog() const;
    // Image jobs dropped so far for want of room.
    std::size_t dropped() const;
    // Waits until no job is queued or running.
    void waitIdle();
    void stop(std::chrono::milliseconds grace);

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    struct Job {
        std::function<void()> run;
        std::size_t bytes = 0;
    };
    const std::size_t heldLimit_;
    std::size_t held_ = 0;
    std::size_t dropped_ = 0;
    std::deque<Job> jobs_;
    bool running_ = false;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point deadline_;
    std::thread thread_;
};

} // namespace korvanta::app
