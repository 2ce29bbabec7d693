#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "TestSupport.hpp"
#include "core/Base/FolderWatcher.hpp"

using namespace korvanta;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Gathers the batches a watcher reports, from its thread.
class Recorder {
public:
    FolderWatcher::Handler handler() {
        return [this](FolderWatcher::Batch batch) {
            std::lock_guard lock(mutex_);
            batches_.push_back(std::move(batch));
            changed_.notify_all();
        };
    }
    // Waits (generously) until the union of what was reported holds every path.
    bool waitFor(const std::set<std::string>& paths, bool everything = false) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] {
            auto all = unionLocked();
            bool anyEverything = false;
            for (const auto& batch : batches_) {
                anyEverything = anyEverything || batch.everything;
            }
            return std::includes(all.paths.begin(), all.paths.end(), paths.begin(), paths.end()) &&
                   (!everything || anyEverything);
        });
    }
    FolderWatcher::Batch all() {
        std::lock_guard lock(mutex_);
        return unionLocked();
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return batches_.size();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        batches_.clear();
    }

private:
    FolderWatcher::Batch unionLocked() const {
        FolderWatcher::Batch all;
        for (const auto& batch : batches_) {
            all.paths.insert(batch.paths.begin(), batch.paths.end());
            all.everything = all.everything || batch.everything;
        }
        return all;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FolderWatcher::Batch> batches_;
};

class FolderWatcherTest : public ::testing::Test {
protected:
    fs::path root() const { return dir.path() / "tree"; }
    void started(FolderWatcher& watcher) {
        watcher.start();
        watcher.sync();
    }
    test::TempDir dir;
    Recorder recorder;
};

} // namespace

TEST_F(FolderWatcherTest, ReportsPathsDeepInTheTreeAndFoldersMadeAfterTheStart) {
    fs::create_directories(root() / "sets" / "set-001");
    FolderWatcher watcher(root(), 3, 30ms, recorder.handler());
    started(watcher);
    test::writeFile(root() / "sets" / "set-001" / "set.json", "{}");
    // A folder made after the start, with a file written before its own watch could begin.
    fs::create_directories(root() / "sets" / "set-002" / "dog");
    test::writeFile(root() / "sets" / "set-002" / "dog" / "icon.json", "{}");
    ASSERT_TRUE(recorder.waitFor({"sets/set-001/set.json", "sets/set-002", "sets/set-002/dog",
                                  "sets/set-002/dog/icon.json"}));
    EXPECT_FALSE(recorder.all().everything);
}

TEST_F(FolderWatcherTest, FoldersDeeperThanTheDepthAreNotWatched) {
    fs::create_directories(root() / "a" / "b" / "c");
    FolderWatcher watcher(root(), 1, 30ms, recorder.handler());
    started(watcher);
    test::writeFile(root() / "a" / "b" / "c" / "deep.txt", "x");
    test::writeFile(root() / "a" / "b" / "shallow.txt", "x");
    test::writeFile(root() / "a" / "marker.txt", "x");
    ASSERT_TRUE(recorder.waitFor({"a/marker.txt"}));
    watcher.sync();
    auto all = recorder.all();
    EXPECT_FALSE(all.paths.contains("a/b/c/deep.txt"));
    EXPECT_FALSE(all.paths.contains("a/b/shallow.txt"));
}

TEST_F(FolderWatcherTest, LinksInsideAreNotFollowed) {
    fs::create_directories(root());
    fs::create_directories(dir.path() / "elsewhere");
    fs::create_directory_symlink(dir.path() / "elsewhere", root() / "link");
    FolderWatcher watcher(root(), 3, 30ms, recorder.handler());
    started(watcher);
    test::writeFile(dir.path() / "elsewhere" / "outside.txt", "x");
    test::writeFile(root() / "marker.txt", "x");
    ASSERT_TRUE(recorder.waitFor({"marker.txt"}));
    watcher.sync();
    EXPECT_FALSE(recorder.all().paths.contains("link/outside.txt"));
}

TEST_F(FolderWatcherTest, AFolderRemovedAndMadeAgainGivesEverything) {
    fs::create_directories(root() / "sets");
    FolderWatcher watcher(root(), 2, 30ms, recorder.handler());
    started(watcher);
    fs::remove_all(root());
    ASSERT_TRUE(recorder.waitFor({}, true));
    recorder.clear();
    fs::create_directories(root() / "sets" / "set-003");
    test::writeFile(root() / "project.json", "{}");
    ASSERT_TRUE(recorder.waitFor({"project.json"}, true));
    // The new tree is watched again.
    recorder.clear();
    test::writeFile(root() / "sets" / "set-003" / "set.json", "{}");
    EXPECT_TRUE(recorder.waitFor({"sets/set-003/set.json"}));
}

TEST_F(FolderWatcherTest, AFolderThatIsNotThereYetIsWaitedFor) {
    FolderWatcher watcher(root(), 2, 30ms, recorder.handler());
    started(watcher);
    fs::create_directories(root() / "sets");
    test::writeFile(root() / "project.json", "{}");
    EXPECT_TRUE(recorder.waitFor({"project.json"}, true));
}

TEST_F(FolderWatcherTest, AMovedAwayFolderReportsNothingFromItsNewPlace) {
    fs::create_directories(root() / "sets" / "set-001" / "dog");
    FolderWatcher watcher(root(), 3, 30ms, recorder.handler());
    started(watcher);
    fs::rename(root() / "sets" / "set-001", dir.path() / "moved");
    ASSERT_TRUE(recorder.waitFor({"sets/set-001"}));
    test::writeFile(dir.path() / "moved" / "dog" / "icon.json", "{}");
    test::writeFile(root() / "marker.txt", "x");
    ASSERT_TRUE(recorder.waitFor({"marker.txt"}));
    watcher.sync();
    for (const auto& path : recorder.all().paths) {
        EXPECT_FALSE(path.ends_with("icon.json")) << path;
    }
}

TEST_F(FolderWatcherTest, ABurstIsReportedInAFewBatchesWhoseUnionIsWhole) {
    fs::create_directories(root() / "files");
    FolderWatcher watcher(root(), 1, 300ms, recorder.handler());
    started(watcher);
    std::set<std::string> expected;
    for (int i = 0; i < 1000; ++i) {
        std::string name = "files/f" + std::to_string(i);
        test::writeFile(root() / name, "x");
        expected.insert(name);
    }
    ASSERT_TRUE(recorder.waitFor(expected));
    watcher.sync();
    EXPECT_LE(recorder.count(), 20u);
}

TEST_F(FolderWatcherTest, StopEndsReportsAndSyncWaitsForTheThread) {
    fs::create_directories(root());
    FolderWatcher watcher(root(), 1, 30ms, recorder.handler());
    started(watcher);
    watcher.stop();
    watcher.sync();
    recorder.clear();
    test::writeFile(root() / "after-stop.txt", "x");
    watcher.start();
    watcher.sync();
    test::writeFile(root() / "after-start.txt", "x");
    ASSERT_TRUE(recorder.waitFor({"after-start.txt"}));
    EXPECT_FALSE(recorder.all().paths.contains("after-stop.txt"));
}
