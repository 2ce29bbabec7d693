#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "TestSupport.hpp"
#include "app/Hosts/LineProcess.hpp"
#include "core/Base/Environment.hpp"
#include "tests/app/Support/EventLoop.hpp"

using namespace korvanta;
using namespace korvanta::app;

namespace {

// Runs `sh -c script` with every line decoded into a notice carrying the line's bytes.
struct ShellRun {
    std::vector<std::string> lines;
    std::vector<std::string> decodedOnReader;
    std::vector<std::string> order;
    std::optional<std::int32_t> status;
    std::string stderrText;
    std::shared_ptr<LineProcess> process;

    explicit ShellRun(const std::string& script, std::filesystem::path executable = "/bin/sh") {
        process = LineProcess::make(
            std::move(executable), {"-c", script}, currentEnvironment(), std::filesystem::temp_directory_path(),
            [this](std::string_view line, std::vector<agent::AgentEvent>& events) {
                events.push_back(agent::AgentEvent::notice(std::string(line)));
            },
            {},
            [this](const agent::AgentEvent& event) {
                lines.push_back(event.as<agent::AgentEvent::Notice>()->text);
                order.push_back("event");
            },
            [this](std::int32_t code, const std::string& text) {
                status = code;
                stderrText = text;
                order.push_back("exit");
            });
    }
    bool ended() { return test::waitUntil([this] { return status.has_value(); }); }
};

class LineProcessTest : public ::testing::Test {
protected:
    test::AppFixture app;
};

} // namespace

TEST_F(LineProcessTest, SplitsAtLineFeedsSkipsEmptyLinesAndDropsAnUnfinishedTail) {
    ShellRun run("printf 'A\\n\\nB\\r\\nC'");
    run.process->start();
    ASSERT_TRUE(run.ended());
    EXPECT_EQ(run.lines, (std::vector<std::string>{"A", "B\r"}));
    EXPECT_EQ(*run.status, 0);
}

TEST_F(LineProcessTest, JoinsALineThatArrivesInPiecesAndLongLines) {
    ShellRun run("printf 'ab'; sleep 0.2; printf 'cd\\n'; head -c 200000 /dev/zero | tr '\\0' x; echo; echo tail");
    run.process->start();
    ASSERT_TRUE(run.ended());
    ASSERT_EQ(run.lines.size(), 3u);
    EXPECT_EQ(run.lines[0], "abcd");
    EXPECT_EQ(run.lines[1], std::string(200000, 'x'));
    EXPECT_EQ(run.lines[2], "tail");
}

TEST_F(LineProcessTest, ReportsStatusAndOnlyTheLastStandardErrorBytes) {
    ShellRun run("head -c 5000 /dev/zero | tr '\\0' a >&2; printf 'last words' >&2; exit 7");
    run.process->start();
    ASSERT_TRUE(run.ended());
    EXPECT_EQ(*run.status, 7);
    EXPECT_EQ(run.stderrText.size(), StderrTail::limit);
    EXPECT_TRUE(run.stderrText.ends_with("aaaalast words"));
}

TEST_F(LineProcessTest, EventsArriveBeforeTheExit) {
    ShellRun run("for i in 1 2 3 4 5; do echo line$i; done; exit 0");
    run.process->start();
    ASSERT_TRUE(run.ended());
    EXPECT_EQ(run.order, (std::vector<std::string>{"event", "event", "event", "event", "event", "exit"}));
}

// Where the owner asks, standard error is decoded line by line too: a line in pieces is joined,
// one past the limit and an unfinished last one are skipped, and the events come before the exit;
// the tail is kept all the same.
TEST_F(LineProcessTest, StandardErrorLinesAreDecodedWhereAsked) {
    ShellRun run("printf 'first\\n' >&2; printf 'pie' >&2; sleep 0.2; printf 'ce\\n\\n' >&2; echo out; "
                 "head -c " + std::to_string(LineProcess::errorLineLimit + 1) + " /dev/zero | tr '\\0' y >&2; "
                 "echo >&2; echo after >&2; printf unfinished >&2");
    run.process->decodeErrors([](std::string_view line, std::vector<agent::AgentEvent>& events) {
        events.push_back(agent::AgentEvent::notice("error: " + std::string(line)));
    });
    run.process->start();
    ASSERT_TRUE(run.ended());
    std::vector<std::string> errors;
    for (const auto& line : run.lines) {
        if (line.rfind("error: ", 0) == 0) {
            errors.push_back(line);
        }
    }
    EXPECT_EQ(errors, (std::vector<std::string>{"error: first", "error: piece", "error: after"}));
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "out"), run.lines.end());
    EXPECT_EQ(run.order.back(), "exit");
    EXPECT_EQ(std::count(run.order.begin(), run.order.end(), "event"), 4);
    EXPECT_TRUE(run.stderrText.ends_with("yyyy\nafter\nunfinished"));
}

TEST_F(LineProcessTest, WritesReachTheChildInOrderBeforeItsInputCloses) {
    // The child ignores SIGTERM, so it ends only once its input is closed.
    ShellRun run("trap '' TERM; echo ready; cat");
    run.process->write(std::string("one\n"));
    run.process->start();
    ASSERT_TRUE(test::waitUntil([&] { return !run.lines.empty(); }));
    run.process->write([] { return std::string("two\n"); });
    std::atomic<bool> performed = false;
    run.process->perform([&] { performed = true; });
    run.process->write(std::string("three\n"));
    run.process->terminate();
    ASSERT_TRUE(run.ended());
    EXPECT_TRUE(performed);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"ready", "one", "two", "three"}));
    EXPECT_FALSE(run.process->isRunning());
    EXPECT_TRUE(run.process->waitForExit(1.0));
}

TEST_F(LineProcessTest, TerminateAsksTheChildToEnd) {
    ShellRun run("echo started; exec sleep 30");
    run.process->start();
    ASSERT_TRUE(test::waitUntil([&] { return !run.lines.empty(); }));
    EXPECT_TRUE(run.process->isRunning());
    EXPECT_GT(run.process->processIdentifier(), 0);
    run.process->terminate();
    ASSERT_TRUE(run.ended());
    EXPECT_EQ(*run.status, -15);
}

TEST_F(LineProcessTest, AMissingExecutableThrowsAndNeverReportsAnExit) {
    test::TempDir dir;
    ShellRun run("", dir / "no-such-claude");
    EXPECT_THROW(run.process->start(), std::system_error);
    EXPECT_TRUE(run.process->waitForExit(3.0));
    run.process->write(std::string("lost\n"));
    run.process->terminate();
    test::pump(200);
    EXPECT_FALSE(run.status.has_value());
    EXPECT_EQ(run.process->processIdentifier(), 0);
}

TEST_F(LineProcessTest, WaitingEndsAtTheTimeOutWhileTheChildIgnoresTermination) {
    ShellRun run("trap '' TERM; echo ready; sleep 1");
    run.process->start();
    ASSERT_TRUE(test::waitUntil([&] { return !run.lines.empty(); }));
    run.process->terminate();
    EXPECT_FALSE(run.process->waitForExit(0.2));
    EXPECT_TRUE(run.process->isRunning());
    ASSERT_TRUE(run.ended());
}

TEST_F(LineProcessTest, AGrandchildHoldingTheOutputDelaysTheExitReportOnlyForTheGrace) {
    ShellRun run("(sleep 3; echo late) & echo early; exit 3");
    run.process->start();
    ASSERT_TRUE(run.ended());
    EXPECT_EQ(*run.status, 3);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"early"}));
    ASSERT_TRUE(test::waitUntil([&] { return run.lines.size() == 2; }));
    EXPECT_EQ(run.order, (std::vector<std::string>{"event", "exit", "event"}));
}

TEST_F(LineProcessTest, WhenExitedCallsBackOnTheGuiThread) {
    ShellRun run("exit 0");
    run.process->start();
    QObject receiver;
    bool called = false;
    run.process->whenExited(5.0, &receiver, [&] { called = QThread::currentThread() == receiver.thread(); });
    ASSERT_TRUE(test::waitUntil([&] { return called; }));
}

// Receivers deleted on the GUI thread while their children keep writing: what was read after the
// deletion is dropped, and nothing reaches (or touches) a deleted receiver.
TEST_F(LineProcessTest, AReceiverDeletedWhileOutputStreamsGetsNothingMore) {
    constexpr int rounds = 20;
    for (int round = 0; round < rounds; ++round) {
        auto* receiver = new QObject();
        auto received = std::make_shared<std::atomic<long>>(0);
        bool deleted = false;
        auto process = LineProcess::make(
            "/usr/bin/yes", {"line"}, currentEnvironment(), std::filesystem::temp_directory_path(),
            [](std::string_view line, std::vector<agent::AgentEvent>& events) {
                events.push_back(agent::AgentEvent::notice(std::string(line)));
            },
            {},
            [receiver, received, &deleted](const agent::AgentEvent&) {
                ASSERT_FALSE(deleted);
                receiver->setObjectName("reached");
                ++*received;
            },
            [receiver, &deleted](std::int32_t, const std::string&) {
                ASSERT_FALSE(deleted);
                receiver->setObjectName("ended");
            },
            receiver);
        process->start();
        ASSERT_TRUE(test::waitUntil([&] { return received->load() > 0; })) << round;
        delete receiver;
        deleted = true;
        long before = received->load();
        test::pump(5);
        process->terminate();
        ASSERT_TRUE(process->waitForExit(20));
        test::pump(5);
        EXPECT_EQ(received->load(), before) << round;
    }
}
