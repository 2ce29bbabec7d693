// The chat engine with the real Claude Code (the pinned version of scripts/agent-versions)
// against a loopback stand-in of its model service: whole turns with real tool calls, permission
// requests and file changes, seen through the chat's rows. scripts/record-agents runs these to
// record the fixtures under tests/fixtures/recorded/claude that the unit tests replay.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TestSupport.hpp"
#include "ToolRun.hpp"
#include "app/Chat/AgentSignIn.hpp"
#include "app/Hosts/ClaudeHost.hpp"
#include "core/Skill/KorvantaVersion.hpp"
#include "core/Skill/SkillState.hpp"
#include "core/Skill/SkillText.hpp"
#include "tests/app/Support/RealClaude.hpp"

using namespace korvanta;
using namespace korvanta::app;
namespace fs = std::filesystem;
using test::MessagesStandIn;
using Reply = test::MessagesStandIn::Reply;
using Row = test::ShownRow;

namespace {

class RealClaudeChat : public test::RealClaudeChatTest {};

bool contains(const std::vector<std::string>& texts, const std::string& part) {
    for (const auto& text : texts) {
        if (text.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

// A plain turn: the reply shows, the footer ends it, the session is the chat's, and the prompt
// reached the model with the chat's system prompt.
TEST_F(RealClaudeChat, TextTurn) {
    model.script({Reply::says("A sun with eight rays fits the weather set.")});
    ASSERT_TRUE(turn("Which icon fits?"));
    EXPECT_EQ(replies(), std::vector<std::string>{"A sun with eight rays fits the weather set."});
    const TurnFooter* footer = lastFooter();
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->error, std::nullopt);
    EXPECT_FALSE(footer->stopped);
    ASSERT_TRUE(session->sessionID().has_value());
    ASSERT_EQ(model.turns().size(), 1u);
    EXPECT_NE(MessagesStandIn::conversationText(model.turns()[0]).find("Which icon fits?"), std::string::npos);
    EXPECT_TRUE(model.received(apiKey)) << "the key of the login environment is the one Claude Code sends";
    EXPECT_TRUE(notices().empty()) << testing::PrintToString(notices());
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "Which icon fits?"},
        {Row::text, "A sun with eight rays fits the weather set."},
        {Row::footer, "{duration} · {cost}"},
    }));
}

// A read-only command runs without a card; a command that writes asks, and the allowed one runs
// in the project folder.
TEST_F(RealClaudeChat, BashAllowedAndAsked) {
    model.script({Reply::bash("ls -a"), Reply::bash("touch made.txt"), Reply::says("Listed and made.")});
    session->send("List, then make a file", {}, {});
    const PermissionCard* card = waitForCard();
    ASSERT_NE(card, nullptr) << "the touch asks";
    EXPECT_EQ(card->request.toolName, "Bash");
    const std::string id = card->request.requestID;
    EXPECT_EQ(rowsOf<PermissionCard>().size(), 1u) << "ls ran without a card";
    EXPECT_FALSE(fs::exists(project / "made.txt"));
    session->answer(id, PermissionCard::Answer::allowed);
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(fs::exists(project / "made.txt"));
    EXPECT_TRUE(contains(replies(), "Listed and made."));
    ASSERT_EQ(model.turns().size(), 3u);
    // What ls printed went back to the model.
    EXPECT_NE(MessagesStandIn::conversationText(model.turns()[1]).find(".korvanta"), std::string::npos);
    const auto tools = rowsOf<ToolCall>();
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_EQ(tools[0]->state, ToolCall::State::done);
    EXPECT_EQ(tools[1]->state, ToolCall::State::done);
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "List, then make a file"},
        {Row::tool, "✓ Bash ls -a", ".⏎..⏎.korvanta"},
        {Row::tool, "✓ Bash touch made.txt", "(Bash completed with no output)"},
        {Row::permission, "Allowed | Bash  touch made.txt"},
        {Row::text, "Listed and made."},
        {Row::footer, "{duration} · {cost}"},
    }));
}

// A denied command does not run and the model hears so.
TEST_F(RealClaudeChat, BashDenied) {
    recording = false;
    model.script({Reply::bash("touch denied.txt"), Reply::says("Understood.")});
    session->send("Make a file", {}, {});
    const PermissionCard* card = waitForCard();
    ASSERT_NE(card, nullptr);
    session->answer(card->request.requestID, PermissionCard::Answer::denied);
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(fs::exists(project / "denied.txt"));
    ASSERT_EQ(model.turns().size(), 2u);
    EXPECT_NE(MessagesStandIn::conversationText(model.turns()[1]).find(ClaudeHost::deniedMessage), std::string::npos);
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "Make a file"},
        {Row::tool, "✗ Bash touch denied.txt", "User declined"},
        {Row::permission, "Denied | Bash  touch denied.txt"},
        {Row::text, "Understood."},
        {Row::footer, "{duration} · {cost}"},
    }));
}

// A write into the project's state folder runs without asking; one elsewhere asks, and after
// "Always allow" the same file is written again without a card.
TEST_F(RealClaudeChat, FileChanges) {
    const std::string inside = (project / ".korvanta" / "notes.md").string();
    const std::string outside = (project / "README.md").string();
    model.script({Reply::write(inside, "sun\n"), Reply::write(outside, "first\n"), Reply::write(outside, "second\n"),
                  Reply::says("Written.")});
    session->send("Write the notes", {}, {});
    const PermissionCard* card = waitForCard();
    ASSERT_NE(card, nullptr) << "the write outside the state folder asks";
    EXPECT_EQ(card->request.toolName, "Write");
    EXPECT_EQ(test::readFile(inside), "sun\n") << "the state folder's file was written without a card";
    EXPECT_FALSE(fs::exists(outside));
    session->answer(card->request.requestID, PermissionCard::Answer::alwaysAllowed);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(test::readFile(outside), "second\n");
    EXPECT_EQ(rowsOf<PermissionCard>().size(), 1u) << "the second write of the file asked no more";
    EXPECT_TRUE(contains(replies(), "Written."));
    const std::string current = " (file state is current in your context — no need to Read it back)";
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "Write the notes"},
        {Row::tool, "✓ Write .korvanta/notes.md", "File created successfully at: {project}/.korvanta/notes.md" + current},
        {Row::tool, "✓ Write README.md", "File created successfully at: {project}/README.md" + current},
        {Row::permission, "Always allowed | Write  README.md"},
        {Row::tool, "✓ Write README.md", "The file {project}/README.md has been updated successfully." + current},
        {Row::text, "Written."},
        {Row::footer, "{duration} · {cost}"},
    }));
}

// Without a key (and no sign-in) the turn fails with Claude Code's words, and the footer offers
// its sign-in command; the model never heard of it.
TEST_F(RealClaudeChat, SignInFailure) {
    relaunch([](Environment& environment) { environment.erase("ANTHROPIC_API_KEY"); });
    ASSERT_TRUE(turn("Hello"));
    const TurnFooter* footer = lastFooter();
    ASSERT_NE(footer, nullptr);
    ASSERT_TRUE(footer->error.has_value());
    EXPECT_TRUE(AgentSignIn::signedOut(*footer->error)) << *footer->error;
    ASSERT_TRUE(footer->fix.has_value());
    EXPECT_EQ(footer->fix->command, "claude auth login");
    EXPECT_TRUE(model.turns().empty());
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "Hello"},
        {Row::footer, "Not logged in · Please run /login · {duration} · {cost}", "$ claude auth login"},
    }));
}

namespace {

// The attempts Claude Code's retry lines count, as "attempt/max_retries".
std::vector<std::string> attemptsWritten(const std::vector<nlohmann::json>& retries) {
    std::vector<std::string> out;
    for (const auto& line : retries) {
        out.push_back(line.at("attempt").dump() + "/" + line.at("max_retries").dump());
    }
    return out;
}

} // namespace

// Offline: Claude Code retries (two times here, by CLAUDE_CODE_MAX_RETRIES, to keep the test short),
// each retry shows as the one passing notice with its count, and the turn ends with its error.
TEST_F(RealClaudeChat, OfflineTurn) {
    relaunch([](Environment& environment) {
        environment["ANTHROPIC_BASE_URL"] = "https://api.korvanta-offline.invalid";
        environment["CLAUDE_CODE_MAX_RETRIES"] = "2";
    });
    watchNotices();
    ASSERT_TRUE(turn("Hello"));
    const TurnFooter* footer = lastFooter();
    ASSERT_NE(footer, nullptr);
    ASSERT_TRUE(footer->error.has_value());
    EXPECT_NE(footer->error->find("API Error"), std::string::npos) << *footer->error;
    EXPECT_TRUE(model.requests().empty());

    // What the retry lines say, and what the chat made of them.
    const auto retries = writtenLines("system", "api_retry");
    ASSERT_EQ(attemptsWritten(retries), (std::vector<std::string>{"1/2", "2/2"}));
    std::vector<std::string> shown;
    for (const auto& notice : shownNotices) {
        shown.push_back(notice.text);
        ASSERT_TRUE(notice.detail.has_value()) << notice.text;
        EXPECT_NE(notice.detail->find("next try in "), std::string::npos) << *notice.detail;
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"Reconnecting to Claude Code's service (1/2)",
                                               "Reconnecting to Claude Code's service (2/2)"}));
    EXPECT_EQ(mostNotices, 1u) << "each retry takes the place of the one before";
    EXPECT_TRUE(notices().empty()) << "the passing notice goes with the turn: " << testing::PrintToString(notices());
    const auto results = writtenLines("result");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(*footer->error, results[0].value("result", "")) << "the turn ends with Claude Code's error";
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "Hello"},
        {Row::footer, "API Error: Can't reach the API server — check your internet or DNS (ENOTFOUND) · {duration} · {cost}"},
    }));
}

// The service answers with an overloaded error: Claude Code retries with the status, the chat
// shows the retry's count and cause as it passes, and the stand-in's next answer completes the
// turn.
TEST_F(RealClaudeChat, RetriedTurn) {
    relaunch([](Environment& environment) { environment["CLAUDE_CODE_MAX_RETRIES"] = "3"; });
    model.script({Reply::error(529, "overloaded_error"), Reply::says("Back again.")});
    watchNotices();
    ASSERT_TRUE(turn("Hello"));
    EXPECT_TRUE(contains(replies(), "Back again."));
    const TurnFooter* footer = lastFooter();
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->error, std::nullopt);

    const auto retries = writtenLines("system", "api_retry");
    ASSERT_EQ(attemptsWritten(retries), std::vector<std::string>{"1/3"});
    EXPECT_EQ(retries[0].value("error_status", 0), 529);
    ASSERT_EQ(shownNotices.size(), 1u);
    EXPECT_EQ(shownNotices[0].text, "Reconnecting to Claude Code's service (1/3): the service is unavailable");
    ASSERT_TRUE(shownNotices[0].detail.has_value());
    EXPECT_NE(shownNotices[0].detail->find("status 529"), std::string::npos) << *shownNotices[0].detail;
    EXPECT_TRUE(notices().empty()) << "the passing notice goes with the reply: " << testing::PrintToString(notices());
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "Hello"},
        {Row::text, "Back again."},
        {Row::footer, "{duration} · {cost}"},
    }));
}

// The stop button while the model streams: the turn ends as stopped and the agent stays usable.
TEST_F(RealClaudeChat, Interrupt) {
    model.script({Reply::hold("Let me think about"), Reply::says("Next turn.")});
    session->send("Think long", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return model.holding(); }, 30000));
    // Stopped once the start of the reply shows, so what Claude Code writes of it is the same in
    // every run.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto texts = replies();
            return std::any_of(texts.begin(), texts.end(),
                               [](const std::string& text) { return text.find("Let me think about") != std::string::npos; });
        },
        30000));
    ASSERT_NE(session->host(), nullptr);
    session->host()->interrupt();
    ASSERT_TRUE(waitIdle());
    const TurnFooter* footer = lastFooter();
    ASSERT_NE(footer, nullptr);
    EXPECT_TRUE(footer->stopped);
    ASSERT_TRUE(turn("Go on"));
    EXPECT_TRUE(contains(replies(), "Next turn."));
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "Think long"},
        {Row::text, "Let me think about"},
        {Row::footer, "Stopped · {duration} · {cost}"},
        {Row::user, "Go on"},
        {Row::text, "Next turn."},
        {Row::footer, "{duration} · {cost}"},
    }));
}

// A stored session opened again: its turns come back from the transcript, and the next turn
// resumes it, so the model sees the earlier exchange.
TEST_F(RealClaudeChat, ResumeStoredSession) {
    model.script({Reply::says("The first answer."), Reply::says("The second answer.")});
    ASSERT_TRUE(turn("First question"));
    const std::string id = *session->sessionID();
    session->host()->terminate();
    ASSERT_TRUE(test::waitUntil([&] { return session->host() == nullptr || !session->host()->isRunning(); }));

    auto chat = reopened(id);
    session.swap(chat);
    chat.reset();
    EXPECT_TRUE(contains(replies(), "The first answer."));
    // The earlier turn as its transcript keeps it: the messages, no footer.
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "First question"},
        {Row::text, "The first answer."},
    }));
    ASSERT_TRUE(turn("Second question"));
    EXPECT_TRUE(contains(replies(), "The second answer."));
    EXPECT_EQ(session->sessionID(), id);
    ASSERT_EQ(model.turns().size(), 2u);
    const std::string seen = MessagesStandIn::conversationText(model.turns()[1]);
    EXPECT_NE(seen.find("First question"), std::string::npos);
    EXPECT_NE(seen.find("The first answer."), std::string::npos);
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "First question"},
        {Row::text, "The first answer."},
        {Row::user, "Second question"},
        {Row::text, "The second answer."},
        {Row::footer, "{duration} · {cost}"},
    }));
}

// The design skill goes where Claude Code reads skills in the chats' login environment, which here
// moves Claude Code's configuration folder (CLAUDE_CONFIG_DIR): `korvanta install-skill`, run with
// that environment as the application runs it, writes it there and the application counts it as
// installed. In a chat the skill is the system prompt and names its build text in that folder,
// which the model reads back; on Claude Code's own screen (a terminal, Open in Terminal) Claude
// Code lists the skill and hands it to the model.
TEST_F(RealClaudeChat, InstalledSkillReachesTheModel) {
    recording = false;
    Environment environment = login();
    ASSERT_EQ(environment.at("CLAUDE_CONFIG_DIR"), config.string());
    const test::ToolRun install = test::ToolRun::run({"install-skill"}, home, environment);
    ASSERT_EQ(install.status, 0) << install.err;
    const fs::path skills = config / "skills";
    ASSERT_TRUE(fs::is_regular_file(SkillText::installedURL(skills))) << install.out;
    EXPECT_FALSE(fs::exists(home / ".claude" / "skills"));
    EXPECT_EQ(SkillState::read(KorvantaVersion::current(), environment).detail(), "Installed for Claude Code.");

    // The chat's prompt, as the application loads it from the tool.
    const test::ToolRun prompt =
        test::ToolRun::run({"skill", "--json", "--cli", "korvanta", "--style", "adaptive"}, home, environment);
    ASSERT_EQ(prompt.status, 0) << prompt.err;
    const std::string installed = nlohmann::json::parse(prompt.out).at("text").get<std::string>();
    const std::string build = SkillText::installedBuildURL(skills).string();
    ASSERT_NE(installed.find(build), std::string::npos) << "the prompt names the installed build text";
    hub->installedSkill = installed;
    model.script({Reply::toolUse("Read", {{"file_path", build}}), Reply::says("Ready.")});
    ASSERT_TRUE(turn("Design a sun"));
    ASSERT_EQ(model.turns().size(), 2u);
    // A stretch from the middle of the skill, as it went into the system prompt.
    const std::string stretch = installed.substr(installed.size() / 2, 120);
    EXPECT_NE(MessagesStandIn::systemText(model.turns()[0]).find(stretch), std::string::npos) << stretch;
    EXPECT_EQ(rowsOf<PermissionCard>().size(), 0u) << "the skill's files are read without a card";
    const std::string buildText = test::readFile(build);
    const std::string line = buildText.substr(0, buildText.find('\n'));
    ASSERT_FALSE(line.empty());
    EXPECT_NE(MessagesStandIn::conversationText(model.turns()[1]).find(line), std::string::npos)
        << "the build text reached the model: " << line;
    EXPECT_TRUE(rowsShown().are({
        {Row::user, "Design a sun"},
        {Row::tool, "✓ Read {config}/skills/korvanta/build.md", "1\t" + line + "⏎{*}"},
        {Row::text, "Ready."},
        {Row::footer, "{duration} · {cost}"},
    }));

    // Claude Code on its own screen, in the same environment.
    const std::vector<std::string> listed = listedSkills(environment);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "korvanta"), listed.end()) << testing::PrintToString(listed);
    const std::string skillFile = test::readFile(SkillText::installedURL(skills));
    const std::string marker = "description: ";
    const std::size_t at = skillFile.find(marker);
    ASSERT_NE(at, std::string::npos);
    const std::string description =
        skillFile.substr(at + marker.size(), skillFile.find('\n', at) - at - marker.size());
    EXPECT_TRUE(model.received("- korvanta: " + nlohmann::json(description).dump().substr(1, 60)))
        << "the skill is offered to the model: " << description;
}

// Slash commands typed where Claude Code takes them (its own screen, or a chat before it
// answered them itself) reach the real tool through the chat's host: each shows Claude Code's
// answer, and a reopened session keeps the commands and their answers.
TEST_F(RealClaudeChat, SlashCommands) {
    model.script({Reply::says("Hello.")});
    ASSERT_TRUE(turn("Hello"));
    const std::vector<std::string> commands = {
        "model", "compact", "clear", "status", "cost", "help", "usage", "context", "config", "memory", "init",
        "doctor", "mcp", "agents", "permissions", "resume", "effort", "fast", "output-style", "rename", "review",
        "security-review", "export", "exit", "hooks", "add-dir", "ide", "vim", "theme", "upgrade", "bug",
        "feedback", "statusline", "release-notes", "install-github-app", "color", "focus", "recap", "insights",
        "autocompact", "goal", "privacy-settings", "terminal-setup", "login", "logout", "new", "reset", "quit",
        "rewind", "plugin", "skills", "tasks", "bashes", "sandbox", "stats", "extra-usage", "korvanta",
        "make-it-blue"};
    const auto results = [&] {
        std::size_t count = 0;
        for (const auto& line : lines(test::readFile(taps / "stdout"))) {
            count += line.find(R"("type":"result")") != std::string::npos ? 1 : 0;
        }
        return count;
    };
    for (const auto& command : commands) {
        const std::size_t before = results();
        ASSERT_NE(session->host(), nullptr);
        session->host()->send("/" + command, {});
        ASSERT_TRUE(test::waitUntil([&] { return results() > before; }, 30000)) << command;
    }
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(contains(replies(), "/model isn't available in this environment."));
    // Each command's answer, as the chat shows it while they run and as it reads them back:
    // Claude Code's own for most, a model turn for those it hands its model as plain text.
    const std::set<std::string> toTheModel = {"doctor", "review", "korvanta", "make-it-blue"};
    const auto answer = [&](const std::string& command) {
        return toTheModel.contains(command) ? "Nothing more is scripted." : "/" + command + " isn't available in this environment.";
    };
    std::vector<Row> live = {{Row::user, "Hello"}, {Row::text, "Hello."}, {Row::footer, "{duration} · {cost}"}};
    std::vector<Row> reread = {{Row::user, "Hello"}, {Row::text, "Hello."}};
    for (const auto& command : commands) {
        live.insert(live.end(), {{Row::text, answer(command)}, {Row::footer, "{duration} · {cost}"}});
        reread.insert(reread.end(), {{Row::user, "/" + command}, {Row::text, answer(command)}});
    }
    EXPECT_TRUE(rowsShown().are(live));
    const std::string id = *session->sessionID();
    session->host()->terminate();
    ASSERT_TRUE(test::waitUntil([&] { return !session->host() || !session->host()->isRunning(); }));

    const auto again = reopened(id);
    std::vector<std::string> users;
    std::vector<std::string> texts;
    for (const auto& row : again->rows()) {
        if (const auto* user = row.kind.as<AgentRow::Kind::User>()) {
            users.push_back(user->text);
        } else if (const auto* text = row.kind.as<AgentRow::Kind::Text>()) {
            texts.push_back(text->text);
        }
    }
    EXPECT_TRUE(contains(users, "/model"));
    EXPECT_TRUE(contains(users, "/compact"));
    EXPECT_TRUE(contains(texts, "/model isn't available in this environment."));
    EXPECT_TRUE(contains(texts, "/compact isn't available in this environment."));
    EXPECT_TRUE(test::ShownRows(again->rowModel()).are(reread));
}
