// The mount table is read once and again only when the system reports a change: a judgement
// that finds no change reuses the table, and a mount made or removed is seen by the next one.
// Judgements on several threads at once share it.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "MountNamespace.hpp"
#include "TestSupport.hpp"
#include "agent/Permissions/MountWatch.hpp"

using namespace korvanta::agent;
namespace fs = std::filesystem;
namespace test = korvanta::test;

namespace {

bool lists(const MountTable& table, const std::string& point) {
    return std::any_of(table.mounts().begin(), table.mounts().end(),
                       [&](const MountTable::Mount& mount) { return mount.point == point; });
}

} // namespace

TEST(MountWatchTests, ReadsTheTableAgainOnlyWhenItChanges) {
    test::TempDir temp;
    const fs::path point = fs::canonical(temp.path()) / "mounted";
    fs::create_directories(point);
    // The watch of this process, taken before the child is made: the child reads its own.
    const auto outside = MountWatch::current();
    ASSERT_TRUE(outside);
    const test::Isolated run = test::Isolated::inMountNamespace([&]() -> std::string {
        std::string answers;
        const auto first = MountWatch::current();
        answers += first != outside ? 'o' : '-';
        answers += MountWatch::current() == first ? 's' : '-';
        if (::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=64k") != 0) {
            return std::string("!no tmpfs here: ") + std::strerror(errno);
        }
        const auto mounted = MountWatch::current();
        answers += mounted != first && lists(*mounted, point.string()) ? 'm' : '-';
        answers += MountWatch::current() == mounted ? 's' : '-';
        ::umount2(point.c_str(), MNT_DETACH);
        const auto gone = MountWatch::current();
        answers += gone != mounted && !lists(*gone, point.string()) ? 'u' : '-';
        return answers;
    });
    if (!run.ran && run.output.empty()) {
        GTEST_SKIP() << "no private mount namespace for the test: " << run.reason;
    }
    ASSERT_TRUE(run.ran) << run.reason << " " << run.output;
    EXPECT_EQ(run.output, "osmsu");
    // Nothing changed here.
    EXPECT_EQ(MountWatch::current(), outside);
    EXPECT_FALSE(lists(*outside, point.string()));
}

// Threads asking at once, while mounts come and go in their namespace, each get a whole table.
TEST(MountWatchTests, ThreadsShareTheTable) {
    test::TempDir temp;
    const fs::path point = fs::canonical(temp.path()) / "mounted";
    fs::create_directories(point);
    const test::Isolated run = test::Isolated::inMountNamespace([&]() -> std::string {
        std::atomic<bool> done = false;
        std::atomic<int> empty = 0;
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&] {
                while (!done) {
                    const auto table = MountWatch::current();
                    if (!table || !lists(*table, "/")) {
                        ++empty;
                    }
                }
            });
        }
        int made = 0;
        for (int i = 0; i < 50; ++i) {
            if (::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=64k") == 0) {
                ++made;
                ::umount2(point.c_str(), MNT_DETACH);
            }
        }
        done = true;
        for (auto& thread : threads) {
            thread.join();
        }
        if (made == 0) {
            return std::string("!no tmpfs here: ") + std::strerror(errno);
        }
        return empty == 0 ? "whole" : "a table without its root";
    });
    if (!run.ran && run.output.empty()) {
        GTEST_SKIP() << "no private mount namespace for the test: " << run.reason;
    }
    ASSERT_TRUE(run.ran) << run.reason << " " << run.output;
    EXPECT_EQ(run.output, "whole");
}
