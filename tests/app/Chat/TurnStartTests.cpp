/*
 * Sends prompts through an AgentSession whose Claude Code is a scripted executable, and checks
 * both the chat's rows and what that executable recorded: its arguments, input, working folder and
 * number of runs. Scripts have to be in place before the send that starts the process. Turns
 * finish asynchronously, so the tests wait for rows or for idle before they read results. One test
 * swaps in a hub that holds back the skill text, to look at the chat while a turn is still waiting
 * to start.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/Chat/SessionHub.hpp"
#include "app/Hosts/AgentIO.hpp"
#include "core/Base/TextRules.hpp"
#include "tests/app/Support/ClaudeChat.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/FakeHub.hpp"

using namespace korvanta;
using namespace korvanta::app;
namespace fs = std::filesystem;

namespace {

using test::FakeHub;
using test::helloLine;
using test::initLine;
using test::lines;
using test::resultLine;

// Turns sent in a chat whose Claude Code is the scripted stand-in.
using TurnStartTest = test::ClaudeChatTest;

} // namespace

TEST_F(TurnStartTest, FirstTurnAdoptsANewSessionSecondGoesToTheRunningProcessAModelChangeResumes) {
    // Two "read" steps in the first script let one process serve two turns. The second script is
    // for the process started after the model change.
    script(1, {"read", initLine, helloLine, resultLine, "read", initLine, resultLine});
    script(2, {"read", initLine, resultLine});
    // The surrounding spaces and newline are there to be trimmed: the user row below holds just
    // "Draw a sun".
    session->send("  Draw a sun\n", {}, {});
    EXPECT_TRUE(session->busy());
    ASSERT_TRUE(test::waitUntil([&] { return session->rows().size() >= 3; }));
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(session->sessionID().has_value());
    std::string id = *session->sessionID();
    // The id must be lowercase and 36 characters long, the length of a UUID written with hyphens.
    EXPECT_EQ(id, TextRules::lowercased(id));
    EXPECT_EQ(id.size(), 36u);
    auto argv = lines(recorded("argv-1"));
    auto at = std::find(argv.begin(), argv.end(), "--session-id");
    ASSERT_NE(at, argv.end());
    EXPECT_EQ(*(at + 1), id);
    EXPECT_EQ(std::find(argv.begin(), argv.end(), "--resume"), argv.end());
    // Both paths are resolved first, so a symbolic link in the temporary folder's path does not
    // make them differ.
    EXPECT_EQ(fs::canonical(recorded("cwd-1")), fs::canonical(project));
    ASSERT_EQ(session->rows().size(), 3u);
    EXPECT_EQ(session->rows()[0].id(), "r0");
    EXPECT_EQ(session->rows()[0].kind, AgentRow::Kind::user("Draw a sun"));
    EXPECT_EQ(session->rows()[1].kind, AgentRow::Kind::text("Hello", false));
    const auto* footer = session->rows()[2].kind.as<TurnFooter>();
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->durationMs, 1200);
    EXPECT_DOUBLE_EQ(footer->cost.value_or(-1), 0.5);
    EXPECT_EQ(session->lastPrompt(), "Draw a sun");

    // The second turn goes to the same process.
    session->send("Now a moon", {}, {});
    // The second turn adds two rows, its prompt and its footer, because its part of the script has
    // no hello line: 3 + 2 = 5.
    ASSERT_TRUE(test::waitUntil([&] { return session->rows().size() >= 5; }));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(recorded("runs"), "1");
    auto input = lines(recorded("stdin-1"));
    ASSERT_EQ(input.size(), 2u);
    EXPECT_NE(input[0].find("Draw a sun"), std::string::npos);
    EXPECT_NE(input[1].find("Now a moon"), std::string::npos);

    // A model change restarts the process, which resumes the session once its transcript exists.
    auto transcript = session->transcriptFile();
    ASSERT_TRUE(transcript.has_value());
    fs::create_directories(transcript->parent_path());
    // The transcript is written by the test itself, since the session is resumed only once that
    // file exists.
    test::writeFile(*transcript, "{}\n");
    hub->model = "claude-sonnet-5-5";
    session->send("And stars", {}, {});
    // Waits for the input as well as the run count, because the process can be counted as started
    // before it has recorded the prompt.
    ASSERT_TRUE(test::waitUntil([&] { return recorded("runs") == "2" && !recorded("stdin-2").empty(); }));
    ASSERT_TRUE(waitIdle());
    auto second = lines(recorded("argv-2"));
    auto resume = std::find(second.begin(), second.end(), "--resume");
    ASSERT_NE(resume, second.end());
    EXPECT_EQ(*(resume + 1), id);
    EXPECT_NE(std::find(second.begin(), second.end(), "claude-sonnet-5-5"), second.end());
    EXPECT_NE(recorded("stdin-2").find("And stars"), std::string::npos);
}

// A hub whose skill text takes a while: it is loaded on another thread, held until released.
class SlowSkillHub : public FakeHub {
public:
    using FakeHub::FakeHub;
    using FakeHub::loadSkill;
    void loadSkill(QObject* receiver, SkillDone done) override {
        ++loads;
        // The first lambda runs on another thread and returns that thread's id; the second
        // receives it and completes the load.
        app::AgentIO::run(
            receiver,
            [this] {
                // Holds the worker until the test sets the flag. A test that never releases it
                // leaves this loop running.
                while (!released) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                return std::this_thread::get_id();
            },
            [this, done](std::thread::id thread) {
                loadedOn = thread;
                done(LoadedSkill{PromptText{"Adaptive", "Design with care."}}, std::nullopt);
            });
    }
    // Atomic because the test sets it while the worker is polling it.
    std::atomic<bool> released{false};
    std::atomic<int> loads{0};
    std::thread::id loadedOn;
};

TEST_F(TurnStartTest, ASkillThatTakesAWhileIsLoadedOffTheGUIThread) {
    script(1, {"read", initLine, helloLine, resultLine});
    // Declared before the chat so that it is destroyed after it; the chat is given only a raw
    // pointer to the hub.
    auto slow = std::make_unique<SlowSkillHub>(project);
    auto chat = std::make_unique<AgentSession>(slow.get(), agent::ConversationScope::set(setID));
    Environment login = currentEnvironment();
    login["FAKE_CLAUDE_DIR"] = recordings.string();
    login["CLAUDE_CONFIG_DIR"] = (dir / "claude-config").string();
    chat->setInstall(CLIInstall{test::helperPath("fake_claude"), login});
    chat->setStatus(AgentSession::Status::ready);

    chat->send("Draw a sun", {}, {});
    EXPECT_TRUE(chat->rows().empty()) << "the turn waits for its skill";
    EXPECT_FALSE(chat->canSend());
    // Sent while the first turn still waits for its skill. It must neither start a second load nor
    // replace the first prompt.
    chat->send("Draw it twice", {}, {});
    // Runs the event loop for a while, so that a wrongly started second load or an early row would
    // have time to show.
    test::pump(50);
    EXPECT_EQ(slow->loads, 1);
    EXPECT_TRUE(chat->rows().empty());

    slow->released = true;
    ASSERT_TRUE(test::waitUntil([&] { return chat->rows().size() >= 3; }));
    // The load must have run on a thread other than the one running this test.
    EXPECT_NE(slow->loadedOn, std::this_thread::get_id());
    EXPECT_EQ(chat->rows()[0].kind, AgentRow::Kind::user("Draw a sun"));
    ASSERT_TRUE(test::waitUntil([&] { return !chat->busy(); }));
    // Stops the process and waits for it to exit before the chat and its hub are destroyed.
    if (auto host = chat->host()) {
        host->terminate();
        test::waitUntil([&] { return !host->isRunning(); });
    }
}

TEST_F(TurnStartTest, AMissingExecutableShowsANoticeAndLeavesTheChatFree) {
    session->setInstall(CLIInstall{dir / "no-such-claude", currentEnvironment()});
    session->send("Hello", {}, {});
    // The chat is busy right after the send even though the start is going to fail; the failure is
    // only seen after waiting.
    EXPECT_TRUE(session->busy());
    ASSERT_TRUE(waitIdle());
    auto notices = noticeTexts();
    ASSERT_EQ(notices.size(), 1u);
    // Only the beginning is compared, which leaves the wording of the reason after the bar open.
    EXPECT_TRUE(notices[0].starts_with("Could not start Claude Code | "));
    // The failed start must leave no queued prompt and no host behind, so that the user can send
    // again at once.
    EXPECT_TRUE(session->pendingPrompts().empty());
    EXPECT_EQ(session->host(), nullptr);
    EXPECT_TRUE(session->canSend());
}
