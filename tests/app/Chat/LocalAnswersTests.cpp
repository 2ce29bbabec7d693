// Where the chat's own answers go in their session: a chat types its answered commands and its
// turns in some order, and the session read back (the agent's turns with the chat's notes folded
// in) shows each exchange where it was typed.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "app/Chat/AgentContext.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/Chat/LocalAnswers.hpp"
#include "app/Chat/SessionNotes.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/FakeHub.hpp"

using namespace korvanta;
using namespace korvanta::app;
namespace fs = std::filesystem;

namespace {

const std::string sessionID = "5f0c2b1e-7d3a-4e8b-9c1d-2a3b4c5d6e7f";

class LocalAnswersTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(project / ".korvanta/sets");
        hub = std::make_unique<test::FakeHub>(project);
        setID = hub->store().createSet("Weather").id;
        chat = freshChat();
    }

    std::unique_ptr<AgentSession> freshChat() {
        auto made = std::make_unique<AgentSession>(hub.get(), agent::ConversationScope::set(setID), false);
        made->setInstall(CLIInstall{dir / "bin" / "claude", currentEnvironment()});
        made->setStatus(AgentSession::Status::ready);
        return made;
    }

    // A turn sent to the agent: its row, the agent's session (reported when the turn starts the
    // agent, else none: the agent never started), its end.
    void turn(const std::string& text, bool started) {
        chat->append(AgentRow::Kind::user(text));
        chat->setBusy(true);
        if (started) {
            chat->reported(sessionID, std::nullopt);
            chat->append(AgentRow::Kind::text(text + " done", false));
        } else {
            chat->append(AgentRow::Kind::notice("Could not start Claude Code", "no such file"));
        }
        chat->setBusy(false);
    }

    std::filesystem::path notesFile() const {
        return *SessionNotes::file(currentEnvironment(), agent::Harness::claude, sessionID);
    }
    std::vector<SessionNote> notes(std::size_t expected) {
        EXPECT_TRUE(test::waitUntil([&] { return SessionNotes::read(notesFile()).size() == expected; }))
            << SessionNotes::read(notesFile()).size() << " notes of " << expected;
        return SessionNotes::read(notesFile());
    }

    // The session as the agent keeps it, read back with the chat's notes.
    std::vector<PreparedMessage> readBack(std::size_t expected) {
        std::vector<PreparedMessage> history;
        for (const std::string& text : held) {
            PreparedMessage prompt;
            prompt.uuid = "p" + std::to_string(history.size());
            prompt.prompt = PreparedMessage::Prompt::shown(text, {});
            prompt.sentText = text;
            history.push_back(prompt);
            PreparedMessage reply;
            reply.uuid = "r" + std::to_string(history.size());
            reply.blocks = {{PreparedMessage::Block::Text{text + " done", false}}};
            history.push_back(reply);
        }
        return SessionNotes::merged(history, notes(expected));
    }
    static std::vector<std::string> shown(const std::vector<PreparedMessage>& messages) {
        std::vector<std::string> out;
        for (const auto& message : messages) {
            if (message.error) {
                out.push_back("answer to " + message.answered.value_or("?"));
            } else if (message.prompt) {
                out.push_back("user: " + *message.sentText);
            } else {
                out.push_back("reply: " + message.blocks.front().as<PreparedMessage::Block::Text>()->text);
            }
        }
        return out;
    }
    static std::vector<std::string> shown(const AgentSession& session) {
        std::vector<std::string> out;
        std::optional<std::string> typed;
        for (const auto& row : session.rows()) {
            if (const auto* user = row.kind.as<AgentRow::Kind::User>()) {
                out.push_back("user: " + user->text);
                typed = user->answered ? std::optional(user->text) : std::nullopt;
            } else if (const auto* text = row.kind.as<AgentRow::Kind::Text>()) {
                out.push_back("reply: " + text->text);
            } else if (row.kind.as<AgentRow::Kind::Notice>() != nullptr && typed) {
                out.push_back("answer to " + *typed);
            }
        }
        return out;
    }

    test::AppFixture app;
    test::TempDir dir;
    test::ScopedEnv data{"XDG_DATA_HOME", (dir / "data").c_str()};
    fs::path project = dir / "project";
    std::unique_ptr<test::FakeHub> hub;
    std::string setID;
    std::unique_ptr<AgentSession> chat;
    // The turns the agent's session holds, in order.
    std::vector<std::string> held;
};

} // namespace

// Each case is what the user did, in order: "/…" a command the chat answers, "> …" a turn that
// starts (or goes on in) the agent's session, "x …" a turn whose agent never started, "reopen"
// the session opened again from what was kept. The session read back shows each exchange where
// it was typed (a turn the agent never had is in no session).
TEST_F(LocalAnswersTest, EachAnswerComesBackWhereItWasTyped) {
    struct Case {
        const char* what;
        std::vector<std::string> steps;
    };
    const std::vector<Case> cases{
        {"answers before and after the first turn",
         {"/login", "/model", "/compact", "/status", "/cost", "/clear", "> Draw a sun", "/doctor", "/review",
          "> Add a moon", "/status"}},
        {"a first turn that never started the agent",
         {"x Draw a sun", "/login", "> Draw a sun", "/model"}},
        {"answers between later turns only", {"> Draw", "> Again", "/status", "/cost", "> Once more"}},
        {"answers given after the session was opened again",
         {"/login", "> Draw", "/model", "reopen", "/status", "> Again", "/cost", "reopen", "/review"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove_all(dir / "data", ignored);
        chat = freshChat();
        held.clear();
        std::vector<std::string> expected;
        std::size_t answers = 0;
        for (const std::string& step : c.steps) {
            if (step == "reopen") {
                // What the chat kept is all written; the session comes back as a chat opens it.
                const auto history = readBack(answers);
                chat = freshChat();
                chat->adopt(sessionID);
                chat->persist(sessionID);
                chat->ingest(history);
                EXPECT_EQ(shown(*chat), expected) << "reopened";
            } else if (step.front() == '/') {
                chat->send(step, {}, {});
                ASSERT_TRUE(chat->rows().back().kind.as<AgentRow::Kind::Notice>()) << step << " was answered";
                expected.insert(expected.end(), {"user: " + step, "answer to " + step});
                ++answers;
            } else if (step.front() == '>') {
                turn(step.substr(2), true);
                held.push_back(step.substr(2));
                expected.insert(expected.end(), {"user: " + step.substr(2), "reply: " + step.substr(2) + " done"});
            } else {
                turn(step.substr(2), false);
            }
        }
        EXPECT_EQ(shown(readBack(answers)), expected);
        for (const SessionNote& note : notes(answers)) {
            EXPECT_EQ(note.kind, SessionNote::Kind::answered);
        }
    }
}

// The turns a note counts are the ones the agent was sent: the chat's own answers are none,
// whether typed or read back.
TEST_F(LocalAnswersTest, OnlyTheTurnsSentCount) {
    chat->append(AgentRow::Kind::user("Draw"));
    chat->send("/status", {}, {});
    PreparedMessage prompt;
    prompt.uuid = "n1";
    prompt.prompt = PreparedMessage::Prompt::shown("/model", {});
    prompt.sentText = "/model";
    prompt.answered = "/model";
    chat->ingest({prompt});
    chat->append(AgentRow::Kind::user("Again"));
    ASSERT_EQ(chat->rows().size(), 5u);
    EXPECT_EQ(LocalAnswers::sentTurns(chat->rows()), 2);
    EXPECT_TRUE(chat->rows()[3].kind.as<AgentRow::Kind::User>()->answered) << "read back as the chat's own";
}

// Answers typed while the chat's agent was Claude Code, before any session, wait beside the chat;
// when the chat's first session turns out to be Codex's (the chat came back with Codex as its
// agent), no session will ever hold them: they are let go then, not left to come back later.
// Those typed to Codex go into its session.
TEST_F(LocalAnswersTest, AnswersOfTheOtherAgentAreLetGoWhenTheFirstSessionIsHeld) {
    const std::string key = AgentContext::key(project, agent::ConversationScope::set(setID));
    const auto claudeWaiting = SessionNotes::waitingFile(currentEnvironment(), agent::Harness::claude, key);
    const auto codexWaiting = SessionNotes::waitingFile(currentEnvironment(), agent::Harness::codex, key);
    ASSERT_TRUE(claudeWaiting && codexWaiting);
    chat->send("/login", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return SessionNotes::read(*claudeWaiting).size() == 1; }));
    chat.reset();

    chat = freshChat();
    chat->setHarness(agent::Harness::codex);
    chat->send("/status", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return SessionNotes::read(*codexWaiting).size() == 1; }));
    const std::string thread = "019b2c3d-4e5f-7a8b-9c0d-1e2f3a4b5c6d";
    chat->append(AgentRow::Kind::user("Draw a sun"));
    chat->setBusy(true);
    chat->reported(thread, std::nullopt);
    chat->setBusy(false);
    const auto notes = SessionNotes::file(currentEnvironment(), agent::Harness::codex, thread);
    ASSERT_TRUE(notes);
    ASSERT_TRUE(test::waitUntil([&] { return SessionNotes::read(*notes).size() == 1; }));
    EXPECT_EQ(SessionNotes::read(*notes).front().prompt, "/status");
    EXPECT_TRUE(test::waitUntil([&] { return !fs::exists(*codexWaiting) && !fs::exists(*claudeWaiting); }))
        << "Claude Code's answer still waits in " << *claudeWaiting;
}
