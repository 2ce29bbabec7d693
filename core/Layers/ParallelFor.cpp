/*
 * Spreads the iterations of a loop over threads through one shared atomic counter: the calling
 * thread works alongside its helpers, each taking the next index until the count is reached, and
 * the first exception caught is rethrown once every helper has joined.
 */
#include "core/Layers/ParallelFor.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace korvanta {

namespace {

std::atomic<int> configuredWorkers{0};

} // namespace

int ParallelFor::workers() {
    int configured = configuredWorkers.load();
    if (configured > 0) {
        return configured;
    }
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

void ParallelFor::setWorkers(int count) { configuredWorkers.store(std::max(count, 0)); }

void ParallelFor::run(int count, const std::function<void(int)>& body) {
    if (count <= 0) {
        return;
    }
    int threads = std::min(workers(), count);
    if (threads <= 1) {
        for (int i = 0; i < count; ++i) {
            body(i);
        }
        return;
    }
    std::atomic<int> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto work = [&] {
        for (;;) {
            int i = next.fetch_add(1);
            if (i >= count) {
                return;
            }
            // An exception that leaves a std::thread's function ends the process, so it is held
            // for the caller; the remaining iterations still run.
            try {
                body(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(failureLock);
                if (!failure) {
                    failure = std::current_exception();
                }
            }
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(threads - 1));
    // Starts at 1 because the calling thread is a worker too: 4 threads put 3 in the pool.
    for (int t = 1; t < threads; ++t) {
        pool.emplace_back(work);
    }
    work();
    for (auto& thread : pool) {
        thread.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace korvanta
