#pragma once

#include <functional>

namespace korvanta {

// Runs the iterations 0 ..< count of a loop on several threads and returns when all are done.
// Each iteration must write only its own results; callers choose among them afterwards, so the
// outcome never depends on how the iterations were scheduled.
class ParallelFor {
public:
    static void run(int count, const std::function<void(int)>& body);

    // The number of threads used, at least 1; by default the number of processors. Setting 0
    // restores the default. Meant for tests and benchmarks that compare thread counts.
    static int workers();
    static void setWorkers(int count);
};

} // namespace korvanta
