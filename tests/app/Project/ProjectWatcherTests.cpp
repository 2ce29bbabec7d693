#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "TestSupport.hpp"
#include "app/Project/ProjectWatcher.hpp"

using namespace korvanta;
using namespace korvanta::app;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class Gathered {
public:
    ProjectWatcher::Handler handler() {
        return [this](ProjectChanges changes) {
            std::lock_guard lock(mutex_);
            all_.merge(changes);
            ++batches_;
            changed_.notify_all();
        };
    }
    bool waitUntil(const std::function<bool(const ProjectChanges&)>& condition) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return condition(all_); });
    }
    ProjectChanges all() {
        std::lock_guard lock(mutex_);
        return all_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    ProjectChanges all_;
    int batches_ = 0;
};

} // namespace

TEST(ProjectWatcherTest, ChangesBecomeBatchesAndASimilarlyNamedSiblingIsIgnored) {
    test::TempDir dir;
    fs::path state = dir.path() / ".korvanta";
    fs::path sibling = dir.path() / ".korvanta2";
    fs::create_directories(state / "sets" / "set-001" / "dog" / "builds" / "flat");
    fs::create_directories(sibling / "sets" / "set-001");
    Gathered gathered;
    ProjectWatcher watcher(state, gathered.handler());
    watcher.start();
    test::writeFile(sibling / "sets" / "set-001" / "set.json", "{}");
    test::writeFile(state / "sets" / "set-001" / "dog" / "builds" / "flat" / "run.json", "{}");
    test::writeFile(state / ".jobs" / "a.json", "{}");
    test::writeFile(state / "sets" / "set-001" / "dog" / "icon.json", "{}");
    ASSERT_TRUE(gathered.waitUntil([](const ProjectChanges& c) {
        return c.jobs && c.sets.contains("set-001") && c.builds.contains("set-001/dog");
    }));
    watcher.stop();
    EXPECT_FALSE(gathered.all().everything);
}

TEST(ProjectWatcherTest, AStateFolderReachedThroughALinkIsWatchedAndItsRemovalIsEverything) {
    test::TempDir dir;
    fs::path real = dir.path() / "real-state";
    fs::create_directories(real / "sets");
    fs::create_directory_symlink(real, dir.path() / ".korvanta");
    Gathered gathered;
    ProjectWatcher watcher(dir.path() / ".korvanta", gathered.handler());
    EXPECT_EQ(watcher.rootPath(), fs::canonical(real).string());
    watcher.start();
    test::writeFile(real / "sets" / "set-004" / "set.json", "{}");
    ASSERT_TRUE(gathered.waitUntil([](const ProjectChanges& c) { return c.sets.contains("set-004"); }));
    fs::remove_all(real);
    EXPECT_TRUE(gathered.waitUntil([](const ProjectChanges& c) { return c.everything; }));
}
