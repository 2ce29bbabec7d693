#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "TestSupport.hpp"
#include "app/Chat/AgentSlot.hpp"
#include "app/Hosts/ClaudeHost.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/FakeHub.hpp"

using namespace korvanta;
using namespace korvanta::app;
namespace fs = std::filesystem;

namespace {

// A host that is not a process: it reports what the test sets and records being ended.
class StandInHost : public AgentHost {
public:
    std::int32_t processIdentifier() const override { return pid; }
    // Turns false as soon as terminate() is called, although the exit callbacks have not run. A
    // test can so hold a host in the state between being ended and having exited.
    bool isRunning() const override { return !terminated; }
    bool turnOpen() const override { return turn; }
    bool hasBackgroundTasks() const override { return background; }
    void send(const std::string&, const std::vector<agent::MessageImage>&) override {}
    void answer(const agent::PermissionRequest&, PermissionCard::Answer) override {}
    void answer(const agent::QuestionRequest&, const QuestionCard::Answer&) override {}
    void refuse(const std::string&, const std::string&) override {}
    void interrupt() override {}
    void terminate() override { terminated = true; }
    // Keeps the callback and ignores the delay and the context object. The exit is reported only
    // when a test calls the stored function itself.
    void whenExited(double, QObject*, std::function<void()> done) override { exitWaiters.push_back(std::move(done)); }

    std::int32_t pid = 0;
    bool turn = false;
    bool background = false;
    bool terminated = false;
    std::vector<std::function<void()>> exitWaiters;
};

class AgentSlotTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(project / ".korvanta");
        hub = std::make_unique<test::FakeHub>(project);
        // The slot gets raw pointers to the owner and the hub, and its callbacks capture the
        // fixture, so all of these must outlive it.
        slot = std::make_unique<AgentSlot>(
            &owner, hub.get(), [this](const agent::AgentEvent&, int generation) { events.push_back(generation); },
            [](int, std::int32_t, const std::string&) {}, [this] { ++detachments; });
    }
    // Launches a real child that waits for its input to end, as the agent does.
    std::shared_ptr<AgentHost> launch(AgentSlot::Launched launched) {
        return slot->launchClaude("/bin/cat", project, {}, currentEnvironment(), std::move(launched));
    }

    // The order of the fields matters: `project` is built from `dir`, and destruction runs
    // backwards, so the slot goes before the counters, the owner and the hub it points to.
    test::AppFixture app;
    test::TempDir dir;
    fs::path project = dir / "project";
    std::unique_ptr<test::FakeHub> hub;
    QObject owner;
    std::vector<int> events;
    int detachments = 0;
    std::unique_ptr<AgentSlot> slot;
};

} // namespace

TEST_F(AgentSlotTest, ANewProcessIsNeededWhenTheLaunchNoLongerFits) {
    const PromptText skill{"Adaptive", "Design with care."};
    const PromptText other{"Other", "Design otherwise."};
    EXPECT_FALSE(slot->needsRestart(std::nullopt, "default", skill)) << "an empty slot has nothing to restart";
    auto host = launch({std::string("opus"), "default", skill});
    ASSERT_TRUE(slot->host());
    struct Case {
        const char* name;
        std::optional<std::string> model;
        std::optional<std::string> mode;
        std::optional<PromptText> prompt;
        bool restart;
    };
    // Each row is compared with the launch above: opus, default mode, the Adaptive skill. A
    // missing mode means that the mode is not compared, whereas a missing model or prompt is a
    // value of its own and differs from the one launched.
    const std::vector<Case> cases = {
        {"same launch", std::string("opus"), std::string("default"), skill, false},
        {"Codex ignores the mode", std::string("opus"), std::nullopt, skill, false},
        {"another model", std::string("sonnet"), std::string("default"), skill, true},
        {"the default model", std::nullopt, std::string("default"), skill, true},
        {"another mode", std::string("opus"), std::string("auto"), skill, true},
        {"another skill", std::string("opus"), std::string("default"), other, true},
        {"no skill", std::string("opus"), std::string("default"), std::nullopt, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(slot->needsRestart(c.model, c.mode, c.prompt), c.restart) << c.name;
    }
    // The arguments are those of the first row, which needed no restart, so the mark alone makes
    // the difference.
    slot->markStale();
    EXPECT_TRUE(slot->needsRestart(std::string("opus"), std::string("default"), skill)) << "stale";
    // This host has no work to wait for, so release ends it and returns it. The child exits a
    // little later, hence the wait before the fixture is torn down.
    auto released = slot->release(false);
    EXPECT_EQ(released, host);
    ASSERT_TRUE(test::waitUntil([&] { return !host->isRunning(); }));
}

TEST_F(AgentSlotTest, EachLaunchIsANewGenerationAndALetGoHostIsNoLongerCurrent) {
    const PromptText skill{"Adaptive", "x"};
    auto first = launch({std::nullopt, "default", skill});
    const int generation = slot->generation();
    EXPECT_TRUE(slot->isCurrent(generation));
    ASSERT_EQ(slot->hosts().size(), 1u);
    // The slot lists its hosts by process identifier.
    EXPECT_EQ(*slot->hosts().begin(), first->processIdentifier());

    auto detached = slot->detach();
    EXPECT_EQ(detached, first);
    EXPECT_EQ(detachments, 1);
    EXPECT_FALSE(slot->isCurrent(generation));
    EXPECT_FALSE(slot->host());
    EXPECT_FALSE(slot->launched());
    EXPECT_FALSE(slot->detach()) << "an empty slot has nothing to detach";
    EXPECT_EQ(detachments, 1);
    // Detaching does not end the process. Whoever receives the host has to, or the child would go
    // on waiting for input.
    detached->terminate();

    // A host that cannot start leaves the slot empty.
    EXPECT_ANY_THROW(slot->launchClaude(dir / "missing", project, {}, currentEnvironment(), {std::nullopt, "", skill}));
    EXPECT_FALSE(slot->host());
    ASSERT_TRUE(test::waitUntil([&] { return !first->isRunning(); }));
}

TEST_F(AgentSlotTest, AReleasedHostLingersWhileItsWorkRunsElseItIsEnded) {
    struct Case {
        const char* name;
        bool turn;
        bool background;
        bool jobs;
        bool sparingTurn;
        bool lingers;
    };
    // Background tasks and running jobs keep a host alive whatever the caller asks. An open turn
    // does so only when the caller spares it: the same open turn lingers with `sparingTurn` true
    // and is ended with false.
    const std::vector<Case> cases = {
        {"idle", false, false, false, true, false},
        {"background tasks", false, true, false, false, true},
        {"open turn spared", true, false, false, true, true},
        {"open turn not spared", true, false, false, false, false},
        {"jobs the process started", false, false, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The hub and the slot are shared by all rows, so what an earlier row left in the hub is
        // cleared first.
        hub->lingering.clear();
        // Jobs are reported by the hub's home and not by the host, unlike the turn and the
        // background tasks.
        hub->fakeHome().runningJobs = c.jobs;
        auto host = std::make_shared<StandInHost>();
        host->pid = 4242;
        host->turn = c.turn;
        host->background = c.background;
        slot->occupy(host, {std::nullopt, "default", PromptText{"Adaptive", "x"}});
        const int generation = slot->generation();
        auto released = slot->release(c.sparingTurn);
        EXPECT_FALSE(slot->isCurrent(generation));
        EXPECT_FALSE(slot->host());
        if (c.lingers) {
            // A null result tells the caller that the host was not ended. The hub now holds it, so
            // that its work can finish.
            EXPECT_FALSE(released);
            EXPECT_FALSE(host->terminated);
            ASSERT_EQ(hub->lingering.size(), 1u);
            EXPECT_EQ(hub->lingering[0], host);
        } else {
            EXPECT_EQ(released, host);
            EXPECT_TRUE(host->terminated);
            EXPECT_TRUE(hub->lingering.empty());
        }
    }
}

TEST_F(AgentSlotTest, ARetiredHostIsWaitedForByTheNextLaunchUntilItHasExited) {
    auto host = std::make_shared<StandInHost>();
    slot->occupy(host, {std::nullopt, "default", PromptText{"Adaptive", "x"}});
    slot->retire();
    EXPECT_TRUE(host->terminated);
    EXPECT_FALSE(slot->host());
    // Retiring ends the host and registers one exit callback, which is how the slot learns that it
    // need not wait any more.
    ASSERT_EQ(host->exitWaiters.size(), 1u);
    host->exitWaiters[0]();
    EXPECT_FALSE(slot->takeExiting()) << "an exited host is not waited for";

    auto second = std::make_shared<StandInHost>();
    slot->occupy(second, {std::nullopt, "default", PromptText{"Adaptive", "x"}});
    slot->retire();
    // This host's exit callback is never run, so the slot still has it to hand to the next launch.
    EXPECT_EQ(slot->takeExiting(), second);
    EXPECT_FALSE(slot->takeExiting()) << "taking it clears it";
}
