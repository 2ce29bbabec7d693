#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "app/Hosts/ClaudeHost.hpp"
#include "app/Hosts/LingeringHosts.hpp"
#include "core/Store/ProjectStore.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/LiveRender.hpp"

using namespace korvanta;
using namespace korvanta::app;
namespace fs = std::filesystem;

namespace {

// A real `claude` stand-in process behind the host interface, counting the terminate calls it
// receives.
class CountingHost : public AgentHost {
public:
    explicit CountingHost(std::shared_ptr<ClaudeHost> inner) : inner_(std::move(inner)) {}

    std::int32_t processIdentifier() const override { return inner_->processIdentifier(); }
    bool isRunning() const override { return inner_->isRunning(); }
    bool turnOpen() const override { return inner_->turnOpen(); }
    bool hasBackgroundTasks() const override { return inner_->hasBackgroundTasks(); }
    void send(const std::string& text, const std::vector<agent::MessageImage>& images) override {
        inner_->send(text, images);
    }
    void answer(const agent::PermissionRequest& request, PermissionCard::Answer answer) override {
        inner_->answer(request, answer);
    }
    void answer(const agent::QuestionRequest& request, const QuestionCard::Answer& answer) override {
        inner_->answer(request, answer);
    }
    void refuse(const std::string& requestID, const std::string& subtype) override {
        inner_->refuse(requestID, subtype);
    }
    void interrupt() override { inner_->interrupt(); }
    void terminate() override {
        ++terminations;
        inner_->terminate();
    }
    void whenExited(double timeout, QObject* receiver, std::function<void()> done) override {
        inner_->whenExited(timeout, receiver, std::move(done));
    }

    // A line on the child's standard input (the stand-in's "read" command waits for one).
    void poke() { inner_->lines()->write(std::string("go\n")); }

    // Counts each call, also one for a process that has already ended. TearDown adds one more for
    // each started host, so the count means something only inside the test body.
    int terminations = 0;

private:
    std::shared_ptr<ClaudeHost> inner_;
};

const std::string tasksLine =
    R"(out {"type":"system","subtype":"background_tasks_changed","tasks":[{"task_id":"a","task_type":"local_agent"}]})";
const std::string noTasksLine = R"(out {"type":"system","subtype":"background_tasks_changed","tasks":[]})";

// Members are built in this order and destroyed in reverse: project needs dir, store needs
// project, registry needs timing, and app comes first so that it outlives everything that uses the
// event loop.
class LingeringHostsTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(project / ".korvanta"); }

    // Starts a stand-in that plays the commands and then waits for the end of its input.
    std::shared_ptr<CountingHost> start(const std::vector<std::string>& commands) {
        fs::path folder = dir / ("host-" + std::to_string(++hostCount));
        fs::create_directories(folder);
        std::string script;
        for (const auto& command : commands) {
            script += command + "\n";
        }
        test::writeFile(folder / "script", script);
        Environment environment = currentEnvironment();
        environment["FAKE_CLAUDE_DIR"] = folder.string();
        auto inner = ClaudeHost::make(test::helperPath("fake_claude"), project, {}, environment,
                                      [](const agent::AgentEvent&) {}, [](std::int32_t, const std::string&) {});
        inner->lines()->start();
        auto host = std::make_shared<CountingHost>(inner);
        // Kept here as well because the registry lets go of hosts, and TearDown still has to end
        // and await their processes.
        started.push_back(host);
        return host;
    }

    // Lets several sweeps pass.
    void severalSweeps() { test::pump(static_cast<int>(timing.poll.count()) * 6); }

    void TearDown() override {
        // The registry goes first, so that no sweep handles the hosts while they are ended one by
        // one.
        registry.endAll();
        for (const auto& host : started) {
            host->terminate();
            test::waitUntil([&] { return !host->isRunning(); });
        }
    }

    test::AppFixture app;
    test::TempDir dir;
    fs::path project = dir / "project";
    std::shared_ptr<ProjectStore> store = std::make_shared<ProjectStore>(project);
    // Short, so that tests wait little: severalSweeps() pumps 6 × 40 = 240 ms, time enough for a
    // wrong termination to show.
    LingeringHosts::Timing timing{std::chrono::milliseconds(40)};
    LingeringHosts registry{timing};
    std::vector<std::shared_ptr<CountingHost>> started;
    int hostCount = 0;
};

} // namespace

TEST_F(LingeringHostsTest, HostStaysWhileItsRenderRunsAndIsTerminatedOnceItEnds) {
    auto host = start({});
    auto unrelated = start({});
    test::LiveRender render(*store, "render-1", host->processIdentifier());
    // A live render that names no host, or another process, holds nobody.
    test::LiveRender anonymous(*store, "render-2", std::nullopt);
    test::LiveRender other(*store, "render-3", 1);
    registry.add(host, store);
    registry.add(unrelated, store);
    EXPECT_TRUE(registry.polling());
    ASSERT_TRUE(test::waitUntil([&] { return registry.count() == 1; }));
    EXPECT_EQ(unrelated->terminations, 1);
    ASSERT_TRUE(test::waitUntil([&] { return !unrelated->isRunning(); }));

    severalSweeps();
    EXPECT_EQ(registry.count(), 1u);
    EXPECT_EQ(host->terminations, 0);
    EXPECT_TRUE(host->isRunning());
    EXPECT_EQ(registry.working(), 0);

    render.end();
    ASSERT_TRUE(test::waitUntil([&] { return registry.count() == 0; }));
    EXPECT_EQ(host->terminations, 1);
    EXPECT_TRUE(test::waitUntil([&] { return !host->isRunning(); }));
    EXPECT_TRUE(test::waitUntil([&] { return !registry.polling(); }));

    // The registry idles until the next host arrives, which starts a fresh sweep.
    auto later = start({});
    registry.add(later, store);
    EXPECT_TRUE(registry.polling());
    ASSERT_TRUE(test::waitUntil([&] { return registry.count() == 0; }));
    EXPECT_EQ(later->terminations, 1);
}

TEST_F(LingeringHostsTest, HostWhoseProcessEndsByItselfIsForgottenWithoutTerminate) {
    // Held by its render until it exits on its own.
    auto host = start({"read", "exit 3"});
    test::LiveRender render(*store, "render-1", host->processIdentifier());
    registry.add(host, store);
    severalSweeps();
    EXPECT_EQ(registry.count(), 1u);
    host->poke();
    ASSERT_TRUE(test::waitUntil([&] { return !host->isRunning(); }));
    ASSERT_TRUE(test::waitUntil([&] { return registry.count() == 0; }));
    // Zero shows that the registry noticed the exit itself: the render was never ended and still
    // names the process id.
    EXPECT_EQ(host->terminations, 0);
    EXPECT_TRUE(test::waitUntil([&] { return !registry.polling(); }));
}

TEST_F(LingeringHostsTest, BackgroundTasksHoldTheHostUntilTheAgentReportsNone) {
    auto host = start({tasksLine, "read", noTasksLine});
    // Awaited before add(): a sweep that ran before the task report was read would find nothing
    // holding the host and terminate it.
    ASSERT_TRUE(test::waitUntil([&] { return host->hasBackgroundTasks(); }));
    registry.add(host, store);
    severalSweeps();
    EXPECT_EQ(registry.count(), 1u);
    EXPECT_EQ(registry.working(), 1);
    EXPECT_EQ(host->terminations, 0);
    host->poke();
    ASSERT_TRUE(test::waitUntil([&] { return registry.count() == 0; }));
    EXPECT_EQ(host->terminations, 1);
}

TEST_F(LingeringHostsTest, WorkingCountsOpenTurnsAndTasksNotRenders) {
    auto turn = start({"read"});
    auto rendering = start({});
    test::LiveRender turnRender(*store, "render-1", turn->processIdentifier());
    test::LiveRender render(*store, "render-2", rendering->processIdentifier());
    // The script never prints a reply, so the turn stays open for the rest of the test.
    turn->send("Draw", {});
    ASSERT_TRUE(turn->turnOpen());
    registry.add(turn, store);
    registry.add(rendering, store);
    // Both hosts are held, but only the one with the open turn counts as working; a render alone
    // does not.
    EXPECT_EQ(registry.working(), 1);
    auto waiting = registry.waiting();
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting[0].pid, turn->processIdentifier());
    EXPECT_EQ(waiting[1].pid, rendering->processIdentifier());
    EXPECT_EQ(waiting[0].store, store);
    severalSweeps();
    EXPECT_EQ(registry.count(), 2u);
}

TEST_F(LingeringHostsTest, EndAllTerminatesEveryHostOnceAndStopsTheSweep) {
    std::vector<std::shared_ptr<CountingHost>> hosts;
    for (int i = 0; i < 3; ++i) {
        hosts.push_back(start({"read"}));
        // An open turn holds each host, so none is dropped by a sweep before endAll().
        hosts.back()->send("Draw", {});
        registry.add(hosts.back(), store);
    }
    EXPECT_EQ(registry.working(), 3);
    registry.endAll();
    // Checked without pumping: endAll() has to clear the registry before it returns.
    EXPECT_EQ(registry.working(), 0);
    EXPECT_TRUE(registry.waiting().empty());
    EXPECT_FALSE(registry.polling());
    // A sweep left over from before would show up as a second terminate call.
    severalSweeps();
    for (const auto& host : hosts) {
        EXPECT_EQ(host->terminations, 1);
        EXPECT_TRUE(test::waitUntil([&] { return !host->isRunning(); }));
    }
}

TEST_F(LingeringHostsTest, EndAllDuringASweepKeepsTheNextLoopGoing) {
    auto first = start({"read"});
    first->send("Draw", {});
    registry.add(first, store);
    // Let a sweep begin, end everything, and add a host while that sweep may still read markers.
    test::pump(static_cast<int>(timing.poll.count()) + 5);
    // The 45 ms above are one poll interval plus 5, which puts this call close to the start of a
    // sweep. What that sweep still brings back must not end the first host again or stop the loop
    // for the second.
    registry.endAll();
    auto second = start({});
    registry.add(second, store);
    // Nothing holds the second host, so it goes only if a sweep really runs after its arrival.
    ASSERT_TRUE(test::waitUntil([&] { return registry.count() == 0; }));
    EXPECT_EQ(second->terminations, 1);
    EXPECT_EQ(first->terminations, 1);
    EXPECT_TRUE(test::waitUntil([&] { return !registry.polling(); }));
}
