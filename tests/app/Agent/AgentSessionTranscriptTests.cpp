#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "agent/ClaudeTranscript.hpp"
#include "agent/ConversationScope.hpp"
#include "agent/TurnResult.hpp"
#include "app/Agent/AgentSession.hpp"
#include "app/Agent/CLILocator.hpp"
#include "core/Store/ProjectStore.hpp"
#include "tests/app/Agent/EventLoop.hpp"
#include "tests/app/Agent/FakeHub.hpp"

using namespace korvanta;
using namespace korvanta::app;
namespace fs = std::filesystem;

namespace {

// The session id is also the transcript's file name without .jsonl, which is how a chat's own file
// is told from the others in the folder.
const std::string sessionA = "5f0c2b1e-7d3a-4e8b-9c1d-2a3b4c5d6e7f";
const std::string sessionB = "9a8b7c6d-1e2f-4a3b-8c4d-5e6f7a8b9c0d";

// The text goes into the JSON unescaped, so it must hold no quotes, backslashes or line breaks.
// The closing newline matters: a line without one counts as half written.
std::string userLine(const std::string& uuid, const std::string& text) {
    return R"({"type":"user","uuid":")" + uuid + R"(","message":{"role":"user","content":")" + text + "\"}}\n";
}

std::string replyLine(const std::string& uuid, const std::string& text) {
    return R"({"type":"assistant","uuid":")" + uuid + R"(","message":{"id":"m-)" + uuid +
           R"(","content":[{"type":"text","text":")" + text + "\"}]}}\n";
}

// Writes a tool call and no result for it, so a finished state can't come from the transcript
// itself.
std::string toolLine(const std::string& uuid, const std::string& toolID) {
    return R"({"type":"assistant","uuid":")" + uuid + R"(","message":{"id":"m-)" + uuid +
           R"(","content":[{"type":"tool_use","id":")" + toolID +
           R"(","name":"Bash","input":{"command":"ls icons"}}]}})" + "\n";
}

// The stream closes on return, so the bytes are in the file before the next step of a test.
void append(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << text;
}

void writeScript(const fs::path& path, const std::string& text) {
    test::writeFile(path, text);
    // Replaces the file's mode; without the execute bits the scripts could not be started.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// A chat over a real project store that finds a stand-in `claude` through a scripted login
// shell whose environment names its own Claude configuration folder.
class AgentSessionTranscriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(project / ".korvanta/sets");
        fs::create_directories(bin);
        writeScript(dir / "shell", "#!/bin/sh\nfor last; do :; done\nPATH=\"" + bin.string() +
                                       ":$PATH\"\nCLAUDE_CONFIG_DIR=\"" + config.string() +
                                       "\"\nexport PATH CLAUDE_CONFIG_DIR\nexec /bin/sh -c \"$last\"\n");
        writeScript(bin / "claude", "#!/bin/sh\n");
        locator = std::make_unique<CLILocator>(CLILocator::Options{
            {{"SHELL", (dir / "shell").string()}, {"HOME", dir.path().string()}}, dir / "home", 10});
        hub = std::make_unique<test::FakeHub>(project, 0.3);
        // The hub gets a plain pointer while the fixture keeps ownership, so the locator must
        // outlive the hub.
        hub->locatorOverride = locator.get();
        setID = hub->store().createSet("Weather").id;
        folder = agent::ClaudeTranscript::folder(project.string(), config);
        transcript = folder / (sessionA + ".jsonl");
    }

    // A chat that resumes `session` (stored as the set's current Claude session), once shown and
    // settled.
    std::unique_ptr<AgentSession> shownChat(const std::string& session = sessionA) {
        // The session is stored first, so it is in place by the time the chat is built and shown.
        hub->store().setChat(setID, "claude", session);
        auto chat = std::make_unique<AgentSession>(hub.get(), agent::ConversationScope::set(setID), false);
        chat->show();
        EXPECT_TRUE(settled(*chat));
        return chat;
    }
    // Waits until the program lookup, the history load and any read in progress are all over; rows
    // checked earlier could be missing or incomplete.
    bool settled(AgentSession& chat) {
        return test::waitUntil([&] {
            return chat.settled() && chat.status() != AgentSession::Status::locating && !chat.loadingHistory() &&
                   !chat.reading();
        });
    }
    // Rows of other kinds are left out, so comparing these strings says nothing about them.
    static std::vector<std::string> texts(const AgentSession& chat) {
        std::vector<std::string> result;
        for (const auto& row : chat.rows()) {
            if (const auto* user = row.kind.as<AgentRow::Kind::User>()) {
                result.push_back("user: " + user->text);
            } else if (const auto* text = row.kind.as<AgentRow::Kind::Text>()) {
                result.push_back("text: " + text->text);
            } else if (const auto* tool = row.kind.as<ToolCall>()) {
                result.push_back(std::string("tool: ") + (tool->state == ToolCall::State::done ? "done" : "not done"));
            }
        }
        return result;
    }
    static bool shows(const AgentSession& chat, const std::string& text) {
        auto all = texts(chat);
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    // The watcher starts on its own thread: appends the reply and then blank lines (which read as
    // nothing) until the chat shows it, so that the chat is known to follow the file.
    bool appendUntilShown(AgentSession& chat, const std::string& uuid, const std::string& text) {
        // A watcher that starts after this write has no change to report, and the blank lines
        // below give it one, for up to 100 rounds. The file must end in a newline before the call,
        // or the reply would join the unfinished line.
        append(transcript, replyLine(uuid, text));
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (test::waitUntil([&] { return shows(chat, "text: " + text); }, 200)) {
                return true;
            }
            append(transcript, "\n");
        }
        return false;
    }

    // The order matters: the paths are built from dir, and members are destroyed from the last one
    // up, so the hub goes before the locator it points to and the temporary directory goes after
    // both.
    test::AppFixture app;
    test::TempDir dir;
    fs::path project = dir / "project";
    fs::path bin = dir / "bin";
    fs::path config = dir / "claude-config";
    fs::path folder;
    fs::path transcript;
    std::unique_ptr<CLILocator> locator;
    std::unique_ptr<test::FakeHub> hub;
    std::string setID;
};

} // namespace

TEST_F(AgentSessionTranscriptTest, AResumedSessionShowsItsEarlierTurnsFromTheTranscript) {
    // The summary and cost-state lines must give no row, and the tool call must show as done
    // although no result follows it.
    test::writeFile(transcript, userLine("u1", "Draw a sun") + R"({"type":"summary","summary":"Sun"})" + "\n" +
                                    toolLine("a1", "t1") + replyLine("a2", "Here is a sun") +
                                    R"({"type":"cost-state","totalCostUSD":0.25})" + "\n");
    auto chat = shownChat();
    EXPECT_EQ(chat->folder(), folder);
    EXPECT_EQ(chat->transcriptFile(), transcript);
    EXPECT_EQ(texts(*chat), (std::vector<std::string>{"user: Draw a sun", "tool: done", "text: Here is a sun"}))
        << "a history never leaves a tool running";
    EXPECT_TRUE(chat->historyLoaded());
    EXPECT_TRUE(chat->watching());
    EXPECT_EQ(chat->caption(), "resumes in terminal");
    EXPECT_TRUE(chat->canSend());

    // Reading the same transcript again adds nothing, even from its start.
    auto rows = chat->rows().size();
    chat->readTranscript();
    ASSERT_TRUE(settled(*chat));
    EXPECT_EQ(chat->rows().size(), rows);
}

TEST_F(AgentSessionTranscriptTest, AMissingTranscriptFolderIsMadeAndReadsAsEmpty) {
    auto chat = shownChat();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(chat->rows().empty());
    EXPECT_TRUE(chat->historyLoaded());
    EXPECT_EQ(chat->caption(), "resumes in terminal");

    // The file appears once the agent writes it.
    test::writeFile(transcript, userLine("u1", "Hello"));
    EXPECT_TRUE(appendUntilShown(*chat, "a1", "Hi there"));
    EXPECT_EQ(texts(*chat), (std::vector<std::string>{"user: Hello", "text: Hi there"}));
}

TEST_F(AgentSessionTranscriptTest, AppendedLinesAppearAndAHalfWrittenLineOnceItIsComplete) {
    test::writeFile(transcript, userLine("u1", "Draw a sun"));
    auto chat = shownChat();
    ASSERT_TRUE(appendUntilShown(*chat, "a1", "Here is a sun"));

    // Half a line: read, kept back, not shown.
    std::string line = replyLine("a2", "Now with rays");
    // The first 30 bytes end inside the uuid value, just after a2 and before its closing quote, so
    // they can't be parsed as JSON.
    append(transcript, line.substr(0, 30));
    // A non-empty partial proves that the half line was really read; without this wait the next
    // check could pass simply because no read had happened yet.
    ASSERT_TRUE(test::waitUntil([&] { return !chat->reader().partial.empty() && !chat->reading(); }));
    EXPECT_FALSE(shows(*chat, "text: Now with rays"));
    append(transcript, line.substr(30));
    ASSERT_TRUE(test::waitUntil([&] { return shows(*chat, "text: Now with rays"); }));
    EXPECT_TRUE(chat->reader().partial.empty());

    // A broken line is skipped; what follows it still shows.
    append(transcript, "{\"type\":\"assistant\",\"uuid\":\n" + replyLine("a3", "After the break"));
    ASSERT_TRUE(test::waitUntil([&] { return shows(*chat, "text: After the break"); }));

    // Rewritten shorter: read again from its start without showing anything twice.
    test::writeFile(transcript, userLine("u1", "Draw a sun") + replyLine("a4", "Fresh start"));
    // The new file is shorter than what was already read. The u1 line is in both and must show
    // once, and rows whose lines are gone from the file stay.
    ASSERT_TRUE(test::waitUntil([&] { return shows(*chat, "text: Fresh start"); }));
    EXPECT_EQ(texts(*chat), (std::vector<std::string>{"user: Draw a sun", "text: Here is a sun", "text: Now with rays",
                                                       "text: After the break", "text: Fresh start"}));
}

TEST_F(AgentSessionTranscriptTest, AnotherSessionsTranscriptInTheFolderIsIgnored) {
    test::writeFile(transcript, userLine("u1", "Draw a sun"));
    auto chat = shownChat();
    ASSERT_TRUE(appendUntilShown(*chat, "a1", "Here is a sun"));

    // Called directly with the file names a change report carries, so the outcome does not depend
    // on when the watcher runs.
    chat->transcriptChanged({sessionB + ".jsonl", "notes.txt"});
    EXPECT_FALSE(chat->reading()) << "no read for other files";
    chat->transcriptChanged({sessionB + ".jsonl", sessionA + ".jsonl"});
    EXPECT_TRUE(chat->reading());
    ASSERT_TRUE(settled(*chat));

    test::writeFile(folder / (sessionB + ".jsonl"), userLine("b1", "Another chat") + replyLine("b2", "Not ours"));
    // Waiting for a line of the chat's own session gives the change to the other file time to
    // arrive before its absence is checked.
    ASSERT_TRUE(appendUntilShown(*chat, "a3", "Still ours"));
    EXPECT_FALSE(shows(*chat, "user: Another chat"));
    EXPECT_FALSE(shows(*chat, "text: Not ours"));
}

TEST_F(AgentSessionTranscriptTest, WhileATurnRunsTheTranscriptIsReadWhenItEnds) {
    test::writeFile(transcript, userLine("u1", "Draw a sun"));
    auto chat = shownChat();
    chat->setBusy(true);
    append(transcript, replyLine("a1", "Written elsewhere"));
    // During a turn the change is only remembered in transcriptDirty; finish then clears the mark
    // and the line is read.
    chat->transcriptChanged({sessionA + ".jsonl"});
    EXPECT_FALSE(chat->reading());
    EXPECT_TRUE(chat->transcriptDirty());

    agent::TurnResult result;
    result.subtype = "success";
    chat->finish(result);
    EXPECT_FALSE(chat->transcriptDirty());
    ASSERT_TRUE(test::waitUntil([&] { return shows(*chat, "text: Written elsewhere"); }));
}

TEST_F(AgentSessionTranscriptTest, SwitchingSessionDuringAReadShowsOnlyTheNewSession) {
    test::writeFile(transcript, userLine("u1", "Draw a sun"));
    test::writeFile(folder / (sessionB + ".jsonl"), userLine("b1", "Draw a moon") + replyLine("b2", "A moon"));
    auto chat = shownChat();
    ASSERT_EQ(texts(*chat), std::vector<std::string>{"user: Draw a sun"});

    append(transcript, replyLine("a1", "Late sun reply"));
    chat->readTranscript();
    // Makes sure the switch falls in the middle of a read. The late reply belongs to the old
    // session and must not turn up among the rows afterwards.
    ASSERT_TRUE(chat->reading());
    chat->switchSession(sessionB, agent::Harness::claude);
    EXPECT_EQ(chat->status(), AgentSession::Status::ready) << "the folder is known: no second lookup";
    ASSERT_TRUE(settled(*chat));
    EXPECT_EQ(texts(*chat), (std::vector<std::string>{"user: Draw a moon", "text: A moon"}));
    EXPECT_TRUE(chat->watching());
}

TEST_F(AgentSessionTranscriptTest, LeavingTheScreenStopsFollowingAndComingBackReadsWhatWasMissed) {
    test::writeFile(transcript, userLine("u1", "Draw a sun"));
    auto chat = shownChat();
    ASSERT_TRUE(appendUntilShown(*chat, "a1", "Here is a sun"));

    // What the hub does when the chat leaves the screen.
    chat->setOffScreen(true);
    chat->stopWatcher();
    EXPECT_FALSE(chat->watching());
    chat->startWatcher();
    EXPECT_FALSE(chat->watching()) << "no watcher while off screen";
    append(transcript, replyLine("a2", "Written while away"));
    // An absence can't be waited for as a condition, so events run for a fixed time in which a
    // watcher still alive could have reported the line.
    test::pump(600);
    EXPECT_FALSE(shows(*chat, "text: Written while away"));

    chat->show();
    EXPECT_TRUE(chat->watching());
    ASSERT_TRUE(test::waitUntil([&] { return shows(*chat, "text: Written while away"); }));
    EXPECT_TRUE(appendUntilShown(*chat, "a3", "Back again"));
}

TEST_F(AgentSessionTranscriptTest, AChatThatGoesAwayStopsItsWatcher) {
    test::writeFile(transcript, userLine("u1", "Draw a sun"));
    auto chat = shownChat();
    ASSERT_TRUE(appendUntilShown(*chat, "a1", "Here is a sun"));
    append(transcript, replyLine("a2", "After the chat"));
    // The chat goes right after the append, so a report may still be under way; the reply shown
    // earlier proves the watcher was already running.
    chat.reset();
    // Reports still on their way to the chat are dropped with it.
    test::pump(400);
}
