// Which renders a quit cancels and which go on: real job markers naming real processes.
#include "app/App/QuitRenders.hpp"

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>
#include <unistd.h>

#include "TestSupport.hpp"
#include "core/Store/ProjectStore.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/LiveRender.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

class QuitRendersTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "sun");
        store = std::make_shared<ProjectStore>(dir / "sun");
        ASSERT_TRUE(store->create());
    }

    test::AppFixture app;
    test::TempDir dir;
    std::shared_ptr<ProjectStore> store;
    // The process id our chat's agent has: any number the markers can name.
    const std::int32_t ourAgent = 4'000'001;
    const std::int32_t otherAgent = 4'000'002;
};

TEST_F(QuitRendersTest, OnlyTheRendersOurAgentsStartedAreOurs) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::int32_t>> hosts;  // one live render per entry
        std::size_t ours;
        std::int64_t others;
    };
    const std::vector<Case> cases = {
        {"our agent's render", {ourAgent}, 1, 0},
        {"a terminal's render", {std::nullopt}, 0, 1},
        {"both", {ourAgent, std::nullopt}, 1, 1},
        {"another agent's render", {otherAgent}, 0, 1},
        {"two of ours and two others", {ourAgent, ourAgent, otherAgent, std::nullopt}, 2, 2},
        {"nothing running", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<test::LiveRender>> renders;
        for (std::size_t i = 0; i < c.hosts.size(); ++i) {
            renders.push_back(std::make_unique<test::LiveRender>(*store, "r" + std::to_string(i), c.hosts[i]));
        }
        const QuitRenders::Tally tally = QuitRenders::count({{store, {ourAgent}}});
        EXPECT_EQ(tally.ours.size(), c.ours);
        EXPECT_EQ(tally.others, c.others);
        for (const RenderJob& job : tally.ours) {
            EXPECT_EQ(job.hostPID(), ourAgent);
        }
        for (std::size_t i = 0; i < c.hosts.size(); ++i) {
            store->removeJob("r" + std::to_string(i));
        }
    }
}

TEST_F(QuitRendersTest, EndedRendersCountNothingAndAFolderNamedTwiceCountsOnce) {
    test::LiveRender ours(*store, "r1", ourAgent);
    test::LiveRender terminal(*store, "r2", std::nullopt);
    test::LiveRender ended(*store, "r3", ourAgent);
    ended.end();
    fs::create_symlink(dir / "sun", dir / "link");
    auto throughLink = std::make_shared<ProjectStore>(dir / "link");
    // A store whose folder has no project adds nothing.
    auto empty = std::make_shared<ProjectStore>(dir / "nowhere");
    const QuitRenders::Tally tally =
        QuitRenders::count({{store, {}}, {throughLink, {ourAgent}}, {empty, {ourAgent}}, {nullptr, {ourAgent}}});
    ASSERT_EQ(tally.ours.size(), 1u);
    EXPECT_EQ(tally.ours.front().id(), "r1");
    EXPECT_EQ(tally.others, 1);
}

TEST_F(QuitRendersTest, CancellingStopsOurRendersAndNeverAProcessThatTookTheirNumber) {
    test::LiveRender ours(*store, "r1", ourAgent);
    test::LiveRender terminal(*store, "r2", std::nullopt);
    const QuitRenders::Tally tally = QuitRenders::count({{store, {ourAgent}}});
    ASSERT_EQ(tally.ours.size(), 1u);

    // A marker naming a live process that started long after the render did: the number was
    // handed to someone else, who is left alone.
    test::LiveRender stranger(*store, "r3", ourAgent);
    RenderJob reused = tally.ours.front();
    reused.marker.pid = stranger.pid();
    reused.marker.started = reused.marker.started - std::chrono::hours(1);
    EXPECT_EQ(QuitRenders::cancel({reused}), 0);

    EXPECT_EQ(QuitRenders::cancel(tally.ours), 1);
    EXPECT_TRUE(test::waitUntil([&] { return !ours.running(); }));
    EXPECT_TRUE(terminal.running()) << "a terminal's render goes on";
    EXPECT_TRUE(stranger.running());
}

} // namespace
} // namespace korvanta::app
