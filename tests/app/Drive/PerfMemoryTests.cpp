#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestSupport.hpp"
#include "app/Drive/PerfMemory.hpp"

using korvanta::app::PerfMemory;
using korvanta::test::readFile;
using korvanta::test::TempDir;
using korvanta::test::writeFile;

namespace {

const char* const status = "Name:\tKorvanta\nVmRSS:\t  250000 kB\nRssAnon:\t   81234 kB\nRssFile:\t  160000 kB\n"
                           "RssShmem:\t    4096 kB\nVmSwap:\t      12 kB\nThreads:\t12\n";

} // namespace

TEST(PerfMemory, TheFootprintIsAnonymousSharedAndSwappedMemory) {
    EXPECT_EQ(PerfMemory::footprint(status), (81234ull + 4096 + 12) * 1024);
    struct Case {
        const char* text;
        const char* why;
    };
    const Case broken[] = {
        {"RssAnon:\t1 kB\nRssShmem:\t1 kB\n", "no VmSwap"},
        {"RssAnon:\tmany kB\nRssShmem:\t1 kB\nVmSwap:\t0 kB\n", "not a number"},
        {"RssAnon:\t1 MB\nRssShmem:\t1 kB\nVmSwap:\t0 kB\n", "another unit"},
        {"RssAnon:\t99999999999999999999 kB\nRssShmem:\t1 kB\nVmSwap:\t0 kB\n", "too large"},
        {"RssAnonymous:\t1 kB\nRssShmem:\t1 kB\nVmSwap:\t0 kB\n", "a longer name"},
        {"", "empty"},
    };
    for (const Case& c : broken) {
        EXPECT_FALSE(PerfMemory::footprint(c.text).has_value()) << c.why;
    }
}

TEST(PerfMemory, ThisProcessHasAFootprint) {
    const auto bytes = PerfMemory::footprint();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_GT(*bytes, 1024u * 1024u);
}

TEST(PerfMemory, ABreakdownNamesTheSumAndCopiesTheKernelsFiles) {
    const std::string text = PerfMemory::breakdown("Rss: 1 kB\n", status);
    EXPECT_EQ(text.rfind("footprint = RssAnon + RssShmem + VmSwap = 85342 kB\n", 0), 0u) << text;
    EXPECT_NE(text.find("/proc/self/smaps_rollup\nRss: 1 kB\n"), std::string::npos);
    EXPECT_NE(text.find(std::string("/proc/self/status\n") + status), std::string::npos);

    TempDir dir;
    const auto file = PerfMemory::breakdownFile(dir / "perf.log", "scroll-again");
    EXPECT_EQ(file, dir / "footprint-scroll-again.txt");
    writeFile(file, std::string(100000, 'x'));
    ASSERT_TRUE(PerfMemory::writeBreakdown(file));
    const std::string written = readFile(file);
    EXPECT_EQ(written.rfind("footprint = RssAnon + RssShmem + VmSwap = ", 0), 0u);
    EXPECT_NE(written.find("Rss:"), std::string::npos);      // from smaps_rollup
    EXPECT_NE(written.find("VmPeak:"), std::string::npos);   // from status
    EXPECT_EQ(written.find("xxxx"), std::string::npos);      // emptied first
    EXPECT_FALSE(PerfMemory::writeBreakdown(dir / "missing/footprint-start.txt"));
}
