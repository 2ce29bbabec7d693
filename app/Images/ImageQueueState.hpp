#pragma once

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/Images/ImageOperation.hpp"

namespace korvanta::app {

// The shared state of an ImageQueue and its workers (which keep it alive while they run).
// Lock order: the queue's mutex may be held while taking an operation's, never the reverse.
struct ImageQueueState : std::enable_shared_from_this<ImageQueueState> {
    static constexpr int finishFirst = INT_MAX;

    // One place of an operation in the ready heap; stale when the operation moved since.
    struct Entry {
        int priority = 0;
        int quality = 0;
        std::uint64_t sequence = 0;
        std::uint64_t generation = 0;
        std::shared_ptr<ImageOperation> operation;
    };
    struct Before {
        // Whether `a` runs after `b`.
        bool operator()(const Entry& a, const Entry& b) const {
            if (a.priority != b.priority) {
                return a.priority < b.priority;
            }
            if (a.quality != b.quality) {
                return a.quality < b.quality;
            }
            return a.sequence > b.sequence;
        }
    };

    ImageQueueState(std::string queueName, int workerCount) : name(std::move(queueName)), width(workerCount) {}

    void push(Entry entry);
    // Starts the workers once; under `mutex`.
    void startWorkers();
    static void work(std::shared_ptr<ImageQueueState> state);

    const std::string name;
    const int width;
    std::atomic<std::uint64_t> nextSequence{0};

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable gone;
    std::priority_queue<Entry, std::vector<Entry>, Before> ready;
    std::unordered_set<std::shared_ptr<ImageOperation>> members;
    bool started = false;
    bool stopping = false;
    int live = 0;
};

} // namespace korvanta::app
