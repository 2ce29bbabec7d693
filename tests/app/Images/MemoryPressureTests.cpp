/*
 * Covers three separate parts: the rule that judges a reading, the reading of memory files under
 * given root folders, and the notifying of subscribers. The judging gets plain numbers and the
 * files are written into a temporary folder, so the memory of the machine running the tests plays
 * no part.
 */
#include "app/Images/MemoryPressure.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "TestSupport.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;
using Reading = MemoryPressure::Reading;

TEST(MemoryPressure, IsShortWhenLittleMemoryIsLeftOrTheCgroupIsNearItsLimit) {
    constexpr std::uint64_t MiB = 1ULL << 20;
    constexpr std::uint64_t GiB = 1ULL << 30;
    struct Case {
        std::string name;
        Reading reading;
        bool isShort;
    };
    // The numbers are total, available, then the cgroup's current use, high mark and maximum. 5 %
    // of 16 GiB is 819.2 MiB, which 700 falls below and 820 does not. On 1 GiB it is only 51.2
    // MiB, so 100 MiB is short by the floor instead. Near its high mark the cgroup uses 950 of
    // 1000 MiB, though that is under a quarter of its 4 GiB maximum.
    for (const Case& c : std::vector<Case>{
             {"plenty", {16 * GiB, 8 * GiB, {}, {}, {}}, false},
             {"under 5 %", {16 * GiB, 700 * MiB, {}, {}, {}}, true},
             {"just over 5 %", {16 * GiB, 820 * MiB, {}, {}, {}}, false},
             {"small machine under its floor", {1 * GiB, 100 * MiB, {}, {}, {}}, true},
             {"nothing known", {}, false},
             {"cgroup near its maximum", {16 * GiB, 8 * GiB, 1000 * MiB, {}, 1 * GiB}, true},
             {"cgroup near its high mark", {16 * GiB, 8 * GiB, 950 * MiB, 1000 * MiB, 4 * GiB}, true},
             {"cgroup with room", {16 * GiB, 8 * GiB, 500 * MiB, {}, 1 * GiB}, false},
             {"cgroup without limits", {16 * GiB, 8 * GiB, 500 * MiB, {}, {}}, false}}) {
        EXPECT_EQ(MemoryPressure::isShort(c.reading), c.isShort) << c.name;
    }
}

TEST(MemoryPressure, ReadsMeminfoAndTheProcesssCgroup) {
    test::TempDir dir;
    // The file counts in units of 1024 bytes and the reading in bytes, hence the factor in the
    // checks. MemFree differs from MemAvailable, so a mix-up would show.
    test::writeFile(dir / "proc/meminfo", "MemTotal:       16384000 kB\nMemFree:         100 kB\n"
                                          "MemAvailable:    2048000 kB\nBuffers: 1 kB\n");
    test::writeFile(dir / "proc/self/cgroup", "0::/user.slice/app.scope\n");
    test::writeFile(dir / "cgroup/user.slice/app.scope/memory.current", "524288000\n");
    test::writeFile(dir / "cgroup/user.slice/app.scope/memory.high", "max\n");
    test::writeFile(dir / "cgroup/user.slice/app.scope/memory.max", "1073741824\n");
    Reading reading = MemoryPressure::read(dir / "proc", dir / "cgroup");
    EXPECT_EQ(reading.memTotal, 16384000ULL * 1024);
    EXPECT_EQ(reading.memAvailable, 2048000ULL * 1024);
    EXPECT_EQ(reading.cgroupCurrent, 524288000ULL);
    EXPECT_FALSE(reading.cgroupHigh) << "\"max\" is no limit";
    EXPECT_EQ(reading.cgroupMax, 1073741824ULL);

    // A cgroup path that climbs out is not followed; a missing file is not known.
    test::writeFile(dir / "proc/self/cgroup", "0::/../../etc\n");
    fs::remove(dir / "proc/meminfo");
    Reading other = MemoryPressure::read(dir / "proc", dir / "cgroup");
    EXPECT_FALSE(other.memTotal);
    EXPECT_FALSE(other.cgroupCurrent);
}

TEST(MemoryPressure, TellsItsLiveSubscribersOnly) {
    auto source = MemoryPressure::manual();
    int first = 0;
    int second = 0;
    auto keep = source->subscribe([&] { ++first; });
    {
        // The subscription lasts as long as the returned object, so the second callback hears one
        // notification and the first hears both.
        auto gone = source->subscribe([&] { ++second; });
        source->notify();
    }
    source->notify();
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);
}

} // namespace
} // namespace korvanta::app
