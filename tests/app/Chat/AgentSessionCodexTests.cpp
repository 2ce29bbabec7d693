#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "RecordedCodex.hpp"
#include "TestSupport.hpp"
#include "agent/Codex/CodexLaunch.hpp"
#include "agent/Conversation/ConversationContext.hpp"
#include "app/Chat/AgentContext.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/Chat/ExitReason.hpp"
#include "app/Chat/SessionNotes.hpp"
#include "app/Hosts/CodexHost.hpp"
#include "app/Hosts/CodexInstructions.hpp"
#include "core/Base/UUID.hpp"
#include "tests/app/Support/CodexStandIn.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/FakeHub.hpp"

using namespace korvanta;
using namespace korvanta::app;
using test::CodexStandIn;
using test::operator+;
namespace fs = std::filesystem;

namespace {

using test::FakeHub;

class CodexSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(project / ".korvanta/sets");
        hub = std::make_unique<FakeHub>(project);
        setID = hub->store().createSet("Weather").id;
        session = std::make_unique<AgentSession>(hub.get(), agent::ConversationScope::set(setID));
        session->setHarness(agent::Harness::codex);
        session->setInstall(CLIInstall{codex.executable(), currentEnvironment()});
        session->setStatus(AgentSession::Status::ready);
        thread = "t-" + UUID::make();
    }
    void TearDown() override {
        if (auto host = session->host()) {
            host->terminate();
            test::waitUntil([&] { return !host->isRunning(); });
        }
        // Let the exit reports and store writes arrive before the chat goes.
        test::pump(50);
    }

    bool waitIdle() {
        return test::waitUntil([&] { return !session->busy(); });
    }
    std::vector<std::string> noticeTexts() const {
        std::vector<std::string> texts;
        for (const auto& row : session->rows()) {
            if (const auto* notice = row.kind.as<AgentRow::Kind::Notice>()) {
                texts.push_back(notice->text + (notice->detail ? " | " + *notice->detail : ""));
            }
        }
        return texts;
    }
    int footers() const {
        int count = 0;
        for (const auto& row : session->rows()) {
            count += row.kind.as<TurnFooter>() != nullptr ? 1 : 0;
        }
        return count;
    }
    // The developer instructions a turn of this chat carries.
    std::string instructions() {
        auto context = agent::ConversationContext::load(session->scope(), hub->store());
        return agent::CodexLaunch::developerInstructions(
            agent::ConversationContext::systemPrompt(hub->loadSkill().prompt.text, context));
    }
    static std::string turnStart(int id, const std::string& thread, const std::string& text) {
        return R"({"id":)" + std::to_string(id) + R"(,"method":"turn/start","params":{"threadId":")" + thread +
               R"(","input":[{"type":"text","text":")" + text + R"("}]}})";
    }

    test::AppFixture app;
    test::TempDir dir;
    // The user defaults of this test alone: other test processes write theirs meanwhile.
    test::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").c_str()};
    fs::path project = dir / "project";
    CodexStandIn codex{dir / "bin"};
    std::unique_ptr<FakeHub> hub;
    std::string setID;
    std::string thread;
    std::unique_ptr<AgentSession> session;
};

} // namespace

TEST_F(CodexSessionTest, FirstTurnStartsAThreadWhoseIdIsAdoptedSecondTurnGoesToTheSameProcess) {
    codex.script(1, CodexStandIn::newThread(thread) + CodexStandIn::turn(3, thread, "u1", turnStart(3, thread, "Draw a sun")) +
                        CodexStandIn::turn(4, thread, "u2", turnStart(4, thread, "Make it warm")));
    session->send("Draw a sun", {}, {});
    EXPECT_TRUE(session->busy());
    EXPECT_EQ(session->sessionID(), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return session->host() != nullptr; }));
    const auto first = session->host();
    EXPECT_EQ(session->costBaseline(), std::nullopt);
    ASSERT_TRUE(session->launched().has_value());
    EXPECT_EQ(session->launched()->cliMode, "default");
    EXPECT_EQ(session->launched()->prompt, hub->loadSkill().prompt);
    ASSERT_TRUE(test::waitUntil([&] { return footers() == 1; }));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(session->sessionID(), thread);
    // The new thread received the instructions as its developer instructions.
    EXPECT_EQ(CodexInstructions::context(instructions(), thread), std::nullopt);

    // A change of permission mode keeps the running Codex process.
    hub->mode = agent::PermissionMode::auto_;
    session->send("Make it warm", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return footers() == 2; }));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(session->host(), first);
    EXPECT_EQ(codex.launches(), 1);
    EXPECT_TRUE(session->pendingPrompts().empty());
    EXPECT_EQ(noticeTexts(), std::vector<std::string>{});
}

TEST_F(CodexSessionTest, AStoredThreadIsResumedWithTheInstructionsAsContextOnlyUntilItHasThem) {
    const std::string resume = R"(> {"id":2,"method":"thread/resume","params":{"threadId":")" + thread + R"("}})";
    const std::string resumed = R"(< {"id":2,"result":{"thread":{"id":")" + thread + R"("},"model":"gpt-x"}})";
    std::vector<std::string> handshake = {
        R"(> {"id":0,"method":"initialize"})",
        R"(< {"id":0,"result":{}})",
        R"(> {"method":"initialized"})",
        R"(> {"id":1,"method":"config/read"})",
        R"(< {"id":1,"result":{"config":{}}})",
        resume,
        resumed,
    };
    const std::string withContext = R"({"id":3,"method":"turn/start","params":{"threadId":")" + thread +
                                    R"(","additionalContext":{"korvanta-skill":{"kind":"application","value":)" +
                                    nlohmann::json(instructions()).dump() + "}}}}";
    codex.script(1, handshake + CodexStandIn::turn(3, thread, "u1", withContext));
    codex.script(2, handshake + CodexStandIn::turn(3, thread, "u2", turnStart(3, thread, "Again")));
    session->adopt(thread);

    session->send("Go on", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return footers() == 1; }));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(session->sessionID(), thread);
    EXPECT_EQ(CodexInstructions::context(instructions(), thread), std::nullopt);

    // A new process for the same thread: the instructions are not sent again.
    session->markHostStale();
    session->send("Again", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return footers() == 2; }));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(codex.launches(), 2);
    // Any line that did not match would have ended a stand-in with a notice.
    for (const auto& text : noticeTexts()) {
        EXPECT_EQ(text.find("exit 3"), std::string::npos) << text;
    }
}

TEST_F(CodexSessionTest, ACommandApprovalInManualModeIsPutToTheUserAndTheAnswerReachesCodex) {
    hub->mode = agent::PermissionMode::manual;
    codex.script(1, CodexStandIn::newThread(thread) + std::vector<std::string>{
        "> " + turnStart(3, thread, "List the icons"),
        R"(< {"method":"turn/started","params":{"threadId":")" + thread + R"(","turn":{"id":"u1","status":"inProgress"}}})",
        R"(< {"id":3,"result":{"turn":{"id":"u1","status":"inProgress"}}})",
        R"(< {"method":"item/started","params":{"threadId":")" + thread + R"(","turnId":"u1","item":{"type":"commandExecution","id":"c1","command":"/bin/bash -lc 'ls icons'","status":"inProgress"}}})",
        R"(< {"id":100,"method":"item/commandExecution/requestApproval","params":{"threadId":")" + thread + R"(","turnId":"u1","itemId":"c1","command":"/bin/bash -lc 'ls icons'","reason":"List"}})",
        R"(> {"id":100,"result":{"decision":"accept"}})",
        R"(< {"method":"serverRequest/resolved","params":{"threadId":")" + thread + R"(","requestId":100}})",
        R"(< {"method":"turn/completed","params":{"threadId":")" + thread + R"(","turn":{"id":"u1","status":"completed"}}})",
    });
    session->send("List the icons", {}, {});
    const PermissionCard* card = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        for (const auto& row : session->rows()) {
            if (const auto* found = row.kind.as<PermissionCard>()) {
                card = found;
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(card->request.requestID, "100");
    EXPECT_TRUE(session->asking());
    EXPECT_TRUE(session->busy());
    session->answer("100", PermissionCard::Answer::allowed);
    ASSERT_TRUE(test::waitUntil([&] { return footers() == 1; }));
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(session->asking());
    EXPECT_EQ(noticeTexts(), std::vector<std::string>{});
}

TEST_F(CodexSessionTest, InterruptStopsTheRunningTurn) {
    codex.script(1, CodexStandIn::newThread(thread) + std::vector<std::string>{
        "> " + turnStart(3, thread, "Draw slowly"),
        R"(< {"method":"turn/started","params":{"threadId":")" + thread + R"(","turn":{"id":"u1","status":"inProgress"}}})",
        R"(< {"id":3,"result":{"turn":{"id":"u1","status":"inProgress"}}})",
        R"(< {"method":"item/agentMessage/delta","params":{"threadId":")" + thread + R"(","turnId":"u1","itemId":"m1","delta":"Start"}})",
        R"(> {"id":4,"method":"turn/interrupt","params":{"threadId":")" + thread + R"(","turnId":"u1"}})",
        R"(< {"id":4,"result":{}})",
        R"(< {"method":"turn/completed","params":{"threadId":")" + thread + R"(","turn":{"id":"u1","status":"interrupted"}}})",
    });
    session->send("Draw slowly", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return session->sessionID() == thread; }));
    ASSERT_TRUE(session->host() != nullptr);
    session->host()->interrupt();
    ASSERT_TRUE(test::waitUntil([&] { return footers() == 1; }));
    ASSERT_TRUE(waitIdle());
    const TurnFooter* footer = session->rows().back().kind.as<TurnFooter>();
    ASSERT_NE(footer, nullptr);
    EXPECT_TRUE(footer->stopped);
    EXPECT_TRUE(session->host() != nullptr);
    EXPECT_EQ(noticeTexts(), std::vector<std::string>{});
}

TEST_F(CodexSessionTest, AMissingOrUnrunnableCodexShowsTheStartFailureAndLeavesTheChatFree) {
    const fs::path notExecutable = dir / "bin" / "plain-file";
    test::writeFile(notExecutable, "#!/bin/sh\n");
    ::chmod(notExecutable.c_str(), 0644);
    for (const fs::path& program : {dir / "bin" / "missing", notExecutable}) {
        SCOPED_TRACE(program.string());
        auto session = std::make_unique<AgentSession>(hub.get(), agent::ConversationScope::set(setID));
        session->setHarness(agent::Harness::codex);
        session->setInstall(CLIInstall{program, currentEnvironment()});
        session->setStatus(AgentSession::Status::ready);
        const int before = session->generation();
        session->send("Draw", {}, {});
        ASSERT_TRUE(test::waitUntil([&] { return !session->busy(); }));
        ASSERT_FALSE(session->rows().empty());
        const auto* notice = session->rows().back().kind.as<AgentRow::Kind::Notice>();
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->text, "Could not start Codex");
        EXPECT_TRUE(notice->detail.has_value() && !notice->detail->empty());
        EXPECT_EQ(session->host(), nullptr);
        EXPECT_EQ(session->generation(), before + 1);
        EXPECT_TRUE(session->canSend());
        EXPECT_TRUE(session->pendingPrompts().empty());
    }
}

TEST_F(CodexSessionTest, ACodexThatDiesAtOnceEndsTheTurnAndTheNextTurnStartsAfresh) {
    test::writeFile(dir / "bin" / "dying", "#!/bin/sh\necho 'codex: broken install' >&2\nexit 1\n");
    ::chmod((dir / "bin" / "dying").c_str(), 0755);
    session->setInstall(CLIInstall{dir / "bin" / "dying", currentEnvironment()});
    session->send("Draw", {}, {});
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(test::waitUntil([&] { return session->host() == nullptr; }));
    EXPECT_EQ(noticeTexts(), std::vector<std::string>{"Codex stopped (exit 1) | codex: broken install"});
    EXPECT_TRUE(session->canSend());

    codex.script(1, CodexStandIn::newThread(thread) + CodexStandIn::turn(3, thread, "u1", turnStart(3, thread, "Again")));
    session->setInstall(CLIInstall{codex.executable(), currentEnvironment()});
    session->send("Again", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return footers() == 1; }));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(session->sessionID(), thread);
}

TEST_F(CodexSessionTest, EachLaunchNamesItsOwnImageFolderInThePrivateScratchFolder) {
    const std::string start = R"({"id":3,"method":"turn/start","params":{"threadId":")" + thread +
                              R"(","input":[{"type":"text"},{"type":"localImage"}]}})";
    codex.script(1, CodexStandIn::newThread(thread) + CodexStandIn::turn(3, thread, "u1", start));
    codex.script(2, std::vector<std::string>{
                        R"(> {"id":0,"method":"initialize"})",
                        R"(< {"id":0,"result":{}})",
                        R"(> {"method":"initialized"})",
                        R"(> {"id":1,"method":"config/read"})",
                        R"(< {"id":1,"result":{"config":{}}})",
                        R"(> {"id":2,"method":"thread/resume","params":{"threadId":")" + thread + R"("}})",
                        R"(< {"id":2,"result":{"thread":{"id":")" + thread + R"("}}})",
                    } + CodexStandIn::turn(3, thread, "u2", start));
    std::vector<fs::path> folders;
    for (int run = 0; run < 2; ++run) {
        session->markHostStale();
        session->send("Look [Image #" + std::to_string(run + 1) + "]", {}, {{"image/png", "cG5n"}});
        ASSERT_TRUE(test::waitUntil([&] { return footers() == run + 1; }));
        ASSERT_TRUE(waitIdle());
        auto host = std::dynamic_pointer_cast<CodexHost>(session->host());
        ASSERT_NE(host, nullptr);
        folders.push_back(host->images());
        EXPECT_TRUE(fs::is_directory(host->images()));
    }
    const std::string key = AgentContext::key(project, session->scope());
    const std::regex name("codex-images-" + key + "-[0-9A-F]{8}");
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_NE(folders[0], folders[1]);
    for (const auto& folder : folders) {
        EXPECT_EQ(folder.parent_path(), AgentContext::scratch());
        EXPECT_TRUE(std::regex_match(folder.filename().string(), name)) << folder;
    }
    // The first process was replaced: its folder went with it.
    ASSERT_TRUE(test::waitUntil([&] { return !fs::exists(folders[0]); }));
}

// Codex cannot reach its servers: it reports each attempt with `willRetry`, which the chat shows
// as one passing notice; an error it does not retry stays, unless the failed turn repeats it.
TEST_F(CodexSessionTest, RetryingErrorsShareOneNoticeAndAFailureIsShownOnce) {
    const fs::path go = dir / "go";
    auto started = [&](int id, const std::string& turnID) {
        return std::vector<std::string>{
            R"(< {"method":"turn/started","params":{"threadId":")" + thread + R"(","turn":{"id":")" + turnID +
                R"(","status":"inProgress"}}})",
            R"(< {"id":)" + std::to_string(id) + R"(,"result":{"turn":{"id":")" + turnID + R"(","status":"inProgress"}}})"};
    };
    auto completed = [&](const std::string& turnID, const std::string& status, const std::string& error) {
        return R"(< {"method":"turn/completed","params":{"threadId":")" + thread + R"(","turn":{"id":")" + turnID +
               R"(","status":")" + status + R"(")" +
               (error.empty() ? std::string() : R"(,"error":{"message":")" + error + R"("})") + "}}}";
    };
    std::vector<std::string> first{"> " + turnStart(3, thread, "Draw a sun")};
    first = first + started(3, "u1");
    for (int n = 1; n <= 5; ++n) {
        first.push_back(CodexStandIn::error(thread, "u1", "Reconnecting... " + std::to_string(n) + "/5", true));
    }
    first.push_back(CodexStandIn::waitFor(go));
    first.push_back(completed("u1", "completed", ""));
    std::vector<std::string> second{"> " + turnStart(4, thread, "Again")};
    second = second + started(4, "u2");
    second.push_back(CodexStandIn::error(thread, "u2", "Reconnecting... 1/5", true));
    second.push_back(CodexStandIn::error(thread, "u2", "\x1b[31mQuota exceeded\x1b[0m", false));
    second.push_back(completed("u2", "failed", "Quota exceeded"));
    std::vector<std::string> third{"> " + turnStart(5, thread, "Once more")};
    third = third + started(5, "u3");
    third.push_back(CodexStandIn::error(thread, "u3", "Reconnecting... 1/5", true));
    third.push_back(CodexStandIn::error(thread, "u3", "Falling back from WebSockets", false));
    third.push_back(R"(< {"method":"item/completed","params":{"threadId":")" + thread +
                    R"(","turnId":"u3","item":{"type":"agentMessage","id":"m-u3","text":"Done"}}})");
    third.push_back(completed("u3", "completed", ""));
    codex.script(1, CodexStandIn::newThread(thread) + first + second + third);

    session->send("Draw a sun", {}, {});
    ASSERT_TRUE(test::waitUntil([&] {
        return noticeTexts() == std::vector<std::string>{"Reconnecting to Codex's service (5/5) | Reconnecting... 5/5"};
    })) << ::testing::PrintToString(noticeTexts());
    EXPECT_TRUE(session->busy());
    test::writeFile(go, "");
    ASSERT_TRUE(test::waitUntil([&] { return footers() == 1; }));
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(noticeTexts().empty()) << "the passing notice goes with the turn";

    session->send("Again", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return footers() == 2; }));
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(noticeTexts().empty()) << ::testing::PrintToString(noticeTexts());
    const auto* footer = session->rows().back().kind.as<TurnFooter>();
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->error, "Quota exceeded") << "the error shows once, as the turn's";

    session->send("Once more", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return footers() == 3; }));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(noticeTexts(), std::vector<std::string>{"Falling back from WebSockets"})
        << "an error that is not retried stays; output ends the retry";
}

// Offline, Codex retries a turn without end and never completes it. The chat gives such a turn
// up, once Codex says it only waits for the network or after the retry limit: its last row says
// it stopped and why in words, with Codex's own text as the row's detail, the retry notice gone
// (while it showed, it said the same in words). A turn the user stops while a retry notice shows
// keeps that reason beside "Stopped". Codex keeps such a turn as interrupted: the chat keeps why,
// in its own record of the thread.
TEST_F(CodexSessionTest, AnOfflineTurnEndsByItselfWithItsReason) {
    test::ScopedEnv data{"XDG_DATA_HOME", (dir / "data").c_str()};
    const std::string why = "Codex could not reach its service: no network connection";
    const std::string waiting = "Reconnecting... waiting for network (Connection failed: error sending request)";
    const std::string counted = "Reconnecting... 5/5 (stream disconnected before completion: failed to lookup "
                                "address information: Name does not resolve)";
    enum class Ending { byCodex, never, user };
    struct Case {
        const char* name;
        bool waiting;             // Codex reports that it only waits
        Ending ending;            // who ends the turn once interrupted
        int limitMs;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"waiting for the network", true, Ending::byCodex, 600000, waiting},
        {"retrying past the limit", false, Ending::byCodex, 300, counted},
        {"interrupt unanswered", true, Ending::never, 600000, waiting},
        {"stopped by the user", false, Ending::user, 600000, counted},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++run;
        const std::string id = thread + "-" + std::to_string(run);
        std::vector<std::string> script{
            "> " + turnStart(3, id, "Hello"),
            R"(< {"method":"turn/started","params":{"threadId":")" + id + R"(","turn":{"id":"u1","status":"inProgress"}}})",
            R"(< {"id":3,"result":{"turn":{"id":"u1","status":"inProgress"}}})",
        };
        script = script + CodexStandIn::offline(id, "u1", c.waiting);
        script.push_back(R"(> {"id":4,"method":"turn/interrupt","params":{"threadId":")" + id + R"(","turnId":"u1"}})");
        if (c.ending != Ending::never) {
            script.push_back(R"(< {"id":4,"result":{}})");
            script.push_back(R"(< {"method":"turn/completed","params":{"threadId":")" + id +
                             R"(","turn":{"id":"u1","status":"interrupted","error":null,"durationMs":16083}}})");
        } else {
            script.push_back(CodexStandIn::waitFor(dir / "never"));
        }
        codex.script(run, CodexStandIn::newThread(id) + script);
        auto chat = std::make_unique<AgentSession>(hub.get(), agent::ConversationScope::set(setID));
        chat->setHarness(agent::Harness::codex);
        chat->setInstall(CLIInstall{codex.executable(), currentEnvironment()});
        chat->setStatus(AgentSession::Status::ready);
        // Codex's answer to the interrupt is waited for as long as the case needs it: only the case
        // whose Codex never answers lets the process go after a short grace.
        const auto grace = std::chrono::milliseconds(c.ending == Ending::never ? 300 : 60000);
        chat->setRetryLimits(std::chrono::milliseconds(c.limitMs), grace);

        chat->send("Hello", {}, {});
        if (c.ending == Ending::user) {
            ASSERT_TRUE(test::waitUntil([&] { return chat->retries().reason() == c.reason; }));
            // The passing notice says it in words, the resolver's text only in its detail (beside
            // it, Codex's warning that it falls back to HTTPS).
            const AgentRow::Kind::Notice* notice = nullptr;
            for (const auto& row : chat->rows()) {
                if (const auto* shown = row.kind.as<AgentRow::Kind::Notice>();
                    shown != nullptr && shown->text.rfind("Reconnecting", 0) == 0) {
                    notice = shown;
                }
            }
            ASSERT_NE(notice, nullptr);
            EXPECT_EQ(notice->text, "Reconnecting to Codex's service (5/5): no network connection");
            EXPECT_EQ(notice->detail, c.reason);
            chat->host()->interrupt();
        }
        ASSERT_TRUE(test::waitUntil([&] { return !chat->busy(); }, 20000));
        const auto& rows = chat->rows();
        ASSERT_EQ(rows.size(), 3u) << "the prompt, Codex's warning and the footer, no retry notice";
        ASSERT_NE(rows[0].kind.as<AgentRow::Kind::User>(), nullptr);
        const auto* warning = rows[1].kind.as<AgentRow::Kind::Notice>();
        ASSERT_NE(warning, nullptr);
        EXPECT_EQ(warning->text.rfind("Falling back from WebSockets to HTTPS transport.", 0), 0u) << "a warning stays";
        const auto* footer = rows[2].kind.as<TurnFooter>();
        ASSERT_NE(footer, nullptr);
        EXPECT_TRUE(footer->stopped);
        EXPECT_EQ(footer->error, why);
        EXPECT_EQ(footer->detail, c.reason);
        EXPECT_EQ(footer->fix, std::nullopt) << "no sign-in is offered for a lost connection";
        EXPECT_EQ(footer->text().rfind("Stopped \u00B7 " + why, 0), 0u) << footer->text();
        EXPECT_FALSE(chat->retries().abandoned());
        const auto notes = SessionNotes::file(currentEnvironment(), agent::Harness::codex, id);
        ASSERT_TRUE(notes);
        ASSERT_TRUE(test::waitUntil([&] { return !SessionNotes::read(*notes).empty(); }));
        EXPECT_EQ(SessionNotes::read(*notes),
                  (std::vector<SessionNote>{{SessionNote::Kind::stopped, 1, "", why, c.reason}}));
        if (c.ending == Ending::never) {
            EXPECT_EQ(chat->host(), nullptr) << "the process that never ended the turn is let go";
            EXPECT_TRUE(chat->canSend());
        } else {
            ASSERT_NE(chat->host(), nullptr);
            EXPECT_EQ(footer->durationMs, 16083);
            chat->host()->terminate();
            ASSERT_TRUE(test::waitUntil([&] { return !chat->host() || !chat->host()->isRunning(); }));
        }
    }
}

// A permission mode picked between two turns of Codex: the same process goes on, and the next
// turn's command approval follows the new mode (answered without a card).
TEST_F(CodexSessionTest, AModePickedBetweenTurnsTakesEffectOnTheNextTurn) {
    hub->mode = agent::PermissionMode::manual;
    std::vector<std::string> script = CodexStandIn::newThread(thread) + CodexStandIn::turn(3, thread, "u1", turnStart(3, thread, "Draw a sun"));
    script = script + std::vector<std::string>{
        "> " + turnStart(4, thread, "List the icons"),
        R"(< {"method":"turn/started","params":{"threadId":")" + thread + R"(","turn":{"id":"u2","status":"inProgress"}}})",
        R"(< {"id":4,"result":{"turn":{"id":"u2","status":"inProgress"}}})",
        R"(< {"method":"item/started","params":{"threadId":")" + thread + R"(","turnId":"u2","item":{"type":"commandExecution","id":"c1","command":"/bin/bash -lc 'ls icons'","status":"inProgress"}}})",
        R"(< {"id":100,"method":"item/commandExecution/requestApproval","params":{"threadId":")" + thread + R"(","turnId":"u2","itemId":"c1","command":"/bin/bash -lc 'ls icons'","reason":"List"}})",
        R"(> {"id":100,"result":{"decision":"accept"}})",
        R"(< {"method":"serverRequest/resolved","params":{"threadId":")" + thread + R"(","requestId":100}})",
        R"(< {"method":"turn/completed","params":{"threadId":")" + thread + R"(","turn":{"id":"u2","status":"completed"}}})",
    };
    codex.script(1, script);
    session->send("Draw a sun", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return footers() == 1; }));
    ASSERT_TRUE(waitIdle());
    const auto first = session->host();

    session->pickPermissionMode(agent::PermissionMode::auto_);
    EXPECT_EQ(hub->mode, agent::PermissionMode::auto_);
    session->send("List the icons", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return footers() == 2; }));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(session->host(), first);
    EXPECT_EQ(codex.launches(), 1);
    for (const auto& row : session->rows()) {
        EXPECT_EQ(row.kind.as<PermissionCard>(), nullptr) << "the request was put to the user";
    }
    EXPECT_EQ(noticeTexts(), std::vector<std::string>{"Permissions: Auto | Runs every tool without asking"});
}

// Codex 0.177 sends, with every approval, the time it began, and with a command's the environment
// it runs in. In the lines it wrote when recorded, a file change into the project's state folder
// and a read-only command in the project run without a card in the default mode; in the manual
// mode the change is put to the user, and "Always allow" answers the same change of a later turn
// without a card.
TEST_F(CodexSessionTest, Codex0177FileChangesIntoTheStateFolderCanBeAllowed) {
    // The recorded item with its approval request numbered `requestID`, and the chat's answer.
    auto recorded = [&](const std::string& recording, const std::string& type, const std::string& turnID,
                        const std::string& requestID) {
        std::vector<std::string> lines;
        for (std::string line : test::recordedItemLines(recording, type, project.string(), thread, turnID)) {
            const bool request = line.find("/requestApproval\"") != std::string::npos;
            for (const std::string from : {"\"id\":0,", "\"requestId\":0}"}) {
                if (const auto at = line.find(from); at != std::string::npos) {
                    line.replace(at, from.size(), from.substr(0, from.size() - 2) + requestID + from.back());
                }
            }
            lines.push_back("< " + line);
            if (request) {
                lines.push_back(R"(> {"id":)" + requestID + R"(,"result":{"decision":"accept"}})");
            }
        }
        return lines;
    };
    const auto change = [&](const std::string& turnID, const std::string& requestID) {
        return recorded("file-change-into-the-state-folder-is-allowed", "fileChange", turnID, requestID);
    };
    auto turn = [&](int id, const std::string& turnID, const std::string& text, const std::vector<std::string>& items) {
        std::vector<std::string> steps = {
            "> " + turnStart(id, thread, text),
            R"(< {"method":"turn/started","params":{"threadId":")" + thread + R"(","turn":{"id":")" + turnID +
                R"(","status":"inProgress"}}})",
            R"(< {"id":)" + std::to_string(id) + R"(,"result":{"turn":{"id":")" + turnID + R"(","status":"inProgress"}}})",
        };
        steps = steps + items;
        steps.push_back(R"(< {"method":"turn/completed","params":{"threadId":")" + thread + R"(","turn":{"id":")" +
                        turnID + R"(","status":"completed"}}})");
        return steps;
    };
    auto cards = [&] {
        int count = 0;
        for (const auto& row : session->rows()) {
            count += row.kind.as<PermissionCard>() != nullptr ? 1 : 0;
        }
        return count;
    };
    const std::vector<std::string> first =
        change("u1", "0") + recorded("command-in-the-project-is-allowed", "commandExecution", "u1", "1");
    ASSERT_NE(first[first.size() - 4].find(R"("environmentId":"local")"), std::string::npos)
        << "the recorded command names its environment: " << first[first.size() - 4];
    codex.script(1, CodexStandIn::newThread(thread) + turn(3, "u1", "Note the idea", first) +
                        turn(4, "u2", "Note it again", change("u2", "7")) + turn(5, "u3", "Once more", change("u3", "9")));

    // The default mode: no card for either.
    session->send("Note the idea", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return footers() == 1; }));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(cards(), 0);

    // The manual mode: a card, answered "Always allow".
    session->pickPermissionMode(agent::PermissionMode::manual);
    session->send("Note it again", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return cards() == 1; }));
    session->answer("7", PermissionCard::Answer::alwaysAllowed);
    ASSERT_TRUE(test::waitUntil([&] { return footers() == 2; }));
    ASSERT_TRUE(waitIdle());

    // The same change later in the chat: allowed by that answer.
    session->send("Once more", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return footers() == 3; }));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(cards(), 1);
    for (const auto& text : noticeTexts()) {
        EXPECT_EQ(text.find("exit 3"), std::string::npos) << text;
    }
}

// Codex as it stopped after a turn (its recorded output played back, then its recorded standard
// error, then exit 0): the row says it stopped; the log record it wrote at start-up repeats the
// warning the chat shows above (its sandbox), so it is neither the reason nor part of the detail.
TEST_F(CodexSessionTest, ARecordedCodexStopNamesNoWarningShownAbove) {
    const fs::path recorded = test::fixturePath("recorded/codex/stop-with-a-log-line");
    const fs::path replay = dir / "bin" / "codex-replay";
    test::writeFile(replay, "#!/bin/sh\nexec /usr/bin/python3 '" + (fs::path(KORVANTA_TEST_SOURCE_DIR) / "support/codex-replay.py").string() +
                                "' '" + (recorded / "stdout.jsonl").string() + "' '" + (recorded / "stderr.txt").string() +
                                "' 0 '{{PROJECT}}=" + project.string() + "' '{{TIME}}=2026-12-17T08:25:09.604368Z'\n");
    ::chmod(replay.c_str(), 0755);
    session->setInstall(CLIInstall{replay, currentEnvironment()});
    session->send("Draw a sun", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return session->host() == nullptr && !session->busy(); }));
    EXPECT_EQ(footers(), 1);
    const auto* stop = session->rows().back().kind.as<AgentRow::Kind::Notice>();
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->text, "Codex stopped (exit 0)");
    EXPECT_EQ(stop->detail, std::nullopt) << stop->detail.value_or("");
    const std::vector<std::string> shown = noticeTexts();
    ASSERT_EQ(shown.size(), 2u) << ::testing::PrintToString(shown);
    EXPECT_EQ(shown[0].rfind("Codex could not find bubblewrap on PATH.", 0), 0u) << "the warning stays: " << shown[0];
    for (const auto& text : shown) {
        EXPECT_FALSE(ExitReason::isLogLine(text)) << text;
    }
}
