#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace korvanta::app {

// Tells its subscribers when the system runs short of memory, so that they can empty their
// caches. The system's source polls /proc/meminfo's MemAvailable and the process's cgroup
// (memory.current against memory.high and memory.max) every two seconds and fires once each
// time memory becomes short. A manual source fires only when told (the tests' hook). Handlers
// run on the source's thread, or on the thread that calls notify(). Thread-safe.
class MemoryPressure {
public:
    using Handler = std::function<void()>;

    // What one look at the system found (absent: not known).
    struct Reading {
        std::optional<std::uint64_t> memTotal;
        std::optional<std::uint64_t> memAvailable;
        std::optional<std::uint64_t> cgroupCurrent;
        // Absent also when the file says "max".
        std::optional<std::uint64_t> cgroupHigh;
        std::optional<std::uint64_t> cgroupMax;
    };

    // The process-wide source watching the system; its poller starts with the first subscriber.
    static std::shared_ptr<MemoryPressure> system();
    // A source that fires only through notify().
    static std::shared_ptr<MemoryPressure> manual();

    // The handler runs on every pressure event until the returned token is dropped.
    [[nodiscard]] std::shared_ptr<void> subscribe(Handler handler);
    // Runs every live handler now, on this thread.
    void notify();

    // Reads the system's memory figures below the given roots (the real ones by default).
    static Reading read(const std::filesystem::path& proc = "/proc",
                        const std::filesystem::path& cgroups = "/sys/fs/cgroup");
    // Short of memory: less than 5 % of the memory (at least 128 MiB) available, or the cgroup
    // using 95 % or more of its lower limit.
    static bool isShort(const Reading& reading);

    ~MemoryPressure();

private:
    explicit MemoryPressure(bool watches);
    void startWatching();
    static void watch(std::weak_ptr<MemoryPressure> source);

    const bool watches_;
    std::mutex mutex_;
    bool watching_ = false;
    std::vector<std::weak_ptr<Handler>> handlers_;
};

} // namespace korvanta::app
