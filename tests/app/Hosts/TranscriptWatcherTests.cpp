/*
 * Checks a folder watcher against the real file system: it reports the names of changed entries in
 * batches, only while started, not for what happens inside subfolders, and also when the folder is
 * a link, appears late or is removed and made again. Batches arrive through a handler that stores
 * them under a lock, and tests wait for names to show up there. As start() only queues the watch,
 * tests that need it running first write a probe file until it is reported.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "app/Hosts/TranscriptWatcher.hpp"

using namespace korvanta;
using namespace korvanta::app;
namespace fs = std::filesystem;

namespace {

// Every batch the watcher reported, in order.
class Reports {
public:
    // The handler keeps a pointer to this object and may run on another thread, so the object has
    // to outlive the watcher. In the tests the watcher is a local and goes before the fixture's
    // members.
    TranscriptWatcher::Handler handler() {
        return [this](std::set<std::string> names) {
            std::lock_guard lock(mutex_);
            batches_.push_back(std::move(names));
            changed_.notify_all();
        };
    }
    // Waits (generously) until a batch names the entry.
    bool waitFor(const std::string& name, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        // Batches already stored count too, so a name reported earlier answers at once. On timeout
        // the result is whether the name has been seen by then.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return seenLocked(name); });
    }
    bool seen(const std::string& name) {
        std::lock_guard lock(mutex_);
        return seenLocked(name);
    }
    std::vector<std::set<std::string>> batches() {
        std::lock_guard lock(mutex_);
        return batches_;
    }

private:
    // The caller holds mutex_, which is not recursive; calling seen() from inside waitFor()
    // instead would lock it twice.
    bool seenLocked(const std::string& name) const {
        for (const auto& batch : batches_) {
            if (batch.contains(name)) {
                return true;
            }
        }
        return false;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::set<std::string>> batches_;
};

void append(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << text;
}

// Starting only queues the watch: writes the probe file until a report names it, so that the
// watch is known to run. False when it never does.
bool writeUntilReported(Reports& reports, const fs::path& file) {
    // At most 100 × 200 ms, about 20 s. The file's name must not have been reported before, or the
    // first wait succeeds without proving anything.
    for (int attempt = 0; attempt < 100; ++attempt) {
        append(file, "x");
        if (reports.waitFor(file.filename().string(), std::chrono::milliseconds(200))) {
            return true;
        }
    }
    return false;
}

class TranscriptWatcherTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(folder); }

    test::TempDir dir;
    fs::path folder = dir / "projects" / "-work-app";
    Reports reports;
};

} // namespace

TEST_F(TranscriptWatcherTest, ReportsNewAndAppendedFilesByNameInDistinctBatches) {
    TranscriptWatcher watcher(folder, reports.handler());
    EXPECT_TRUE(reports.batches().empty()) << "making a watcher starts nothing";
    watcher.start();
    ASSERT_TRUE(writeUntilReported(reports, folder / "probe"));

    test::writeFile(folder / "a1b2.jsonl", "{}\n");
    append(folder / "a1b2.jsonl", "{}\n");
    append(folder / "a1b2.jsonl", "{}\n");
    ASSERT_TRUE(reports.waitFor("a1b2.jsonl"));
    for (const auto& batch : reports.batches()) {
        EXPECT_FALSE(batch.empty());
        for (const auto& name : batch) {
            EXPECT_EQ(name.find('/'), std::string::npos) << "names, not paths: " << name;
        }
    }

    fs::rename(folder / "a1b2.jsonl", folder / "c3.jsonl");
    ASSERT_TRUE(reports.waitFor("c3.jsonl"));
    fs::remove(folder / "probe");
    test::writeFile(folder / "last.jsonl", "{}\n");
    ASSERT_TRUE(reports.waitFor("last.jsonl"));
}

TEST_F(TranscriptWatcherTest, ChangesInSubfoldersAreNotReported) {
    // Made before the watch starts, so that its creation is no event in the watched folder.
    fs::create_directories(folder / "sub");
    TranscriptWatcher watcher(folder, reports.handler());
    watcher.start();
    ASSERT_TRUE(writeUntilReported(reports, folder / "probe"));

    test::writeFile(folder / "sub" / "inner.jsonl", "{}\n");
    append(folder / "sub" / "inner.jsonl", "{}\n");
    // Events arrive in order: once the marker is reported, the subfolder's writes were seen too.
    test::writeFile(folder / "marker.jsonl", "{}\n");
    ASSERT_TRUE(reports.waitFor("marker.jsonl"));
    EXPECT_FALSE(reports.seen("inner.jsonl"));
    EXPECT_FALSE(reports.seen("sub"));
}

TEST_F(TranscriptWatcherTest, AFolderReachedThroughASymbolicLinkIsWatched) {
    fs::create_symlink(folder, dir / "link");
    TranscriptWatcher watcher(dir / "link", reports.handler());
    watcher.start();
    ASSERT_TRUE(writeUntilReported(reports, folder / "probe"));
    test::writeFile(folder / "s1.jsonl", "{}\n");
    EXPECT_TRUE(reports.waitFor("s1.jsonl"));
}

TEST_F(TranscriptWatcherTest, ChangesWhileStoppedAreNotReportedLaterOnesAre) {
    TranscriptWatcher watcher(folder, reports.handler());
    // A stop before any start and a second start must both do no harm.
    watcher.stop();
    watcher.start();
    watcher.start();
    ASSERT_TRUE(writeUntilReported(reports, folder / "probe"));

    watcher.stop();
    test::writeFile(folder / "between.jsonl", "{}\n");
    watcher.start();
    // A name of its own, since "probe" is already in the stored batches and would be found at
    // once.
    ASSERT_TRUE(writeUntilReported(reports, folder / "after.jsonl"));
    EXPECT_FALSE(reports.seen("between.jsonl"));
}

TEST_F(TranscriptWatcherTest, AFolderThatAppearsLaterIsWatchedOnceItIsThere) {
    // Neither this folder nor its two parents exist when the watch starts.
    fs::path later = dir / "config" / "projects" / "-late";
    TranscriptWatcher watcher(later, reports.handler());
    watcher.start();
    fs::create_directories(later);
    EXPECT_TRUE(writeUntilReported(reports, later / "s2.jsonl"));
}

TEST_F(TranscriptWatcherTest, AFolderRemovedAndMadeAgainIsWatchedAgainWithWhatItHolds) {
    TranscriptWatcher watcher(folder, reports.handler());
    watcher.start();
    ASSERT_TRUE(writeUntilReported(reports, folder / "probe"));

    // Removes the parent as well, so the watcher has to pick up again from further up the path.
    fs::remove_all(folder.parent_path());
    fs::create_directories(folder);
    // Written once: whether the watcher sees the folder before or after this file, it names it.
    test::writeFile(folder / "again.jsonl", "{}\n");
    EXPECT_TRUE(reports.waitFor("again.jsonl"));
}
