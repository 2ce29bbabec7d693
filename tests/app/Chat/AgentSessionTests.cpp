#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TestSupport.hpp"
#include "agent/Claude/ClaudeTranscript.hpp"
#include "app/Chat/AgentHome.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/Chat/AgentSignIn.hpp"
#include "app/Chat/TerminalHandOver.hpp"
#include "app/Hosts/AgentIO.hpp"
#include "app/Chat/SessionHub.hpp"
#include "app/Chat/SlashCommand.hpp"
#include "core/Build/BuildRecord.hpp"
#include "core/Store/ProjectStore.hpp"
#include "core/Base/TextRules.hpp"
#include "tests/app/Support/ClaudeChat.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/FakeHub.hpp"

using namespace korvanta;
using namespace korvanta::app;
namespace fs = std::filesystem;

namespace {

using test::FakeHub;
using test::initLine;
using test::lines;
using test::permissionLine;
using test::resultLine;

class AgentSessionTest : public test::ClaudeChatTest {
protected:
    // A finished build of the icon by the given process, with its package and hero render.
    void build(const std::string& slug, const std::string& direction, std::int32_t host) {
        BuildRecord::Made made;
        made.host = host;
        made.round = 1;
        made.package = "out/" + slug + ".icon";
        made.hero = "out/renders/Default.png";
        const fs::path folder = hub->store().buildFolder(setID, slug, direction);
        fs::create_directories(folder / made.package);
        test::writeFile(folder / *made.hero, "png");
        const BuildRecord record("icon.png", "0.8.9", "layers", {"draw", "pack"}, std::nullopt,
                                 StateCoding::now(), made);
        test::writeFile(folder / BuildRecord::fileName, record.encoded());
    }
};

} // namespace

TEST_F(AgentSessionTest, ManualModeShowsACardAndTheAnswerReachesTheAgent) {
    hub->mode = agent::PermissionMode::manual;
    script(1, {"read", initLine, permissionLine("req-1", "touch a"), "read", permissionLine("req-2", "touch a"),
               "read", resultLine});
    session->send("Go", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return session->asking(); }));
    ASSERT_EQ(session->rows().size(), 2u);
    const auto* card = session->rows()[1].kind.as<PermissionCard>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->request.requestID, "req-1");
    EXPECT_FALSE(session->showsWorking());
    session->answer("req-1", PermissionCard::Answer::alwaysAllowed);
    EXPECT_FALSE(session->asking());
    // The same command again is allowed without a card.
    ASSERT_TRUE(waitIdle());
    auto input = lines(recorded("stdin-1"));
    ASSERT_EQ(input.size(), 3u);
    EXPECT_NE(input[1].find("req-1"), std::string::npos);
    EXPECT_NE(input[1].find("allow"), std::string::npos);
    EXPECT_NE(input[2].find("req-2"), std::string::npos);
    EXPECT_NE(input[2].find("allow"), std::string::npos);
    std::size_t cards = 0;
    for (const auto& row : session->rows()) {
        cards += row.kind.as<PermissionCard>() != nullptr ? 1 : 0;
    }
    EXPECT_EQ(cards, 1u);
    // A second answer changes nothing and sends nothing.
    session->answer("req-1", PermissionCard::Answer::denied);
    EXPECT_EQ(session->rows()[1].kind.as<PermissionCard>()->answer, PermissionCard::Answer::alwaysAllowed);
}

// The card's buttons reach the chat by request id: "Always allow" on a Bash request goes to the
// agent's standard input, and the card shows a 40-line command whole.
TEST_F(AgentSessionTest, AlwaysAllowFromTheCardReachesTheAgentAndTheCommandShowsWhole) {
    hub->mode = agent::PermissionMode::manual;
    std::string command;
    for (int line = 1; line <= 40; ++line) {
        command += "echo step " + std::to_string(line) + (line < 40 ? "\\n" : "");
    }
    script(1, {"read", initLine, permissionLine("req-40", command), "read", resultLine});
    session->send("Go", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return session->asking(); }));
    ChatRowModel& model = session->rowModel();
    const int row = model.rowCount() - 1;
    const QString shown = model.data(model.index(row), ChatRowModel::requestTextRole).toString();
    EXPECT_EQ(shown.count(QLatin1Char('\n')), 39);
    EXPECT_TRUE(shown.endsWith(QLatin1String("echo step 40")));
    EXPECT_EQ(model.data(model.index(row), ChatRowModel::requestIDRole).toString().toStdString(), "req-40");
    // An unknown answer or request changes nothing.
    session->answerPermission("req-40", 3);
    session->answerPermission("nope", 1);
    EXPECT_TRUE(session->asking());
    session->answerPermission("req-40", 1);
    EXPECT_FALSE(session->asking());
    ASSERT_TRUE(waitIdle());
    const auto input = lines(recorded("stdin-1"));
    ASSERT_EQ(input.size(), 2u);
    EXPECT_NE(input[1].find("req-40"), std::string::npos);
    EXPECT_NE(input[1].find("allow"), std::string::npos);
    EXPECT_EQ(session->rows()[1].kind.as<PermissionCard>()->answer, PermissionCard::Answer::alwaysAllowed);
    const QVariantMap line = model.data(model.index(1), ChatRowModel::linesRole).toList().value(0).toMap();
    EXPECT_EQ(line.value("label").toString().toStdString(), "Always allowed");
}

TEST_F(AgentSessionTest, AnExitWithRunningAgentTasksShowsBothNotices) {
    script(1, {"read", initLine,
               R"(out {"type":"system","subtype":"background_tasks_changed","tasks":[{"task_id":"a","task_type":"local_agent","description":"Draw"},{"task_id":"b","task_type":"local_agent","description":"Paint"}]})",
               "err first line", "err boom", "exit 1"});
    session->send("Work", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return noticeTexts().size() >= 2; }));
    EXPECT_EQ(noticeTexts(), (std::vector<std::string>{"Claude Code stopped (exit 1) | boom", "2 agents did not finish"}));
    EXPECT_FALSE(session->busy());
    EXPECT_TRUE(session->tasks().empty());
    EXPECT_EQ(session->host(), nullptr);
    // A late event of the ended process is dropped.
    int before = session->revision();
    session->handle(agent::AgentEvent::notice("late"), session->generation() - 1);
    EXPECT_EQ(session->revision(), before);
}

// Claude Code without a sign-in writes the error as an assistant message and again as the
// turn's result; a child's standard error comes in colour. The user sees each once, in words.
TEST_F(AgentSessionTest, ASignInFailureShowsOnceAndColouredStandardErrorInWords) {
    const std::string failure = "Not logged in \u00b7 Please run /login";
    script(1, {"read", initLine,
               R"(out {"type":"assistant","uuid":"u-err","message":{"id":"m-err","content":[{"type":"text","text":")" +
                   failure + R"("}]},"error":"authentication_failed","is_api_error_message":true})",
               R"(out {"type":"result","subtype":"success","is_error":true,"duration_ms":40,"result":")" + failure + R"("})",
               "read", "err \x1b[1;31mERROR\x1b[0m stream \x07" "disconnected", "exit 1"});
    session->send("Hello", {}, {});
    ASSERT_TRUE(waitIdle());
    const std::string shown = "Not logged in \u00b7 Please run /login";
    int replies = 0;
    for (const auto& row : session->rows()) {
        if (const auto* text = row.kind.as<AgentRow::Kind::Text>()) {
            replies += text->text.find("Not logged in") != std::string::npos ? 1 : 0;
        }
    }
    EXPECT_EQ(replies, 0) << "the error is not shown as a reply";
    const auto* footer = session->rows().back().kind.as<TurnFooter>();
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->error, shown);
    EXPECT_TRUE(noticeTexts().empty());

    session->send("Again", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return !noticeTexts().empty(); }));
    EXPECT_EQ(noticeTexts(), std::vector<std::string>{"Claude Code stopped (exit 1) | ERROR stream disconnected"});
}

// Claude Code 2.1.348 signed out (its recorded stream): the turn's failure row offers the sign-in
// command, to copy or to run in a terminal, and the requirements sheet. "Open in Terminal" hands
// the terminal a script that runs the located claude in the project folder.
TEST_F(AgentSessionTest, ASignedOutTurnOffersTheSignInAndItsRowRunsItInATerminal) {
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    fs::create_symlink(test::helperPath("fake_claude"), bin / "claude");
    // The terminal program keeps the script it was asked to run.
    test::writeFile(dir / "terminal", "#!/bin/sh\n[ \"$1\" = -e ] || exit 9\ncat \"$2\" > '" + (dir / "ran.part").string() +
                                          "'\nmv '" + (dir / "ran.part").string() + "' '" + (dir / "ran").string() + "'\n");
    fs::permissions(dir / "terminal", fs::perms::owner_all);
    test::ScopedEnv terminal{"TERMINAL", (dir / "terminal").c_str()};
    Environment login = session->install()->environment;
    login["PATH"] = bin.string() + ":" + login["PATH"];
    session->setInstall(CLIInstall{bin / "claude", login});
    std::vector<std::string> commands{"read"};
    for (const auto& command : test::recordedTurn("signed-out.jsonl")) {
        commands.push_back(command);
    }
    commands.push_back("read");
    script(1, commands);

    session->send("Hello", {}, {});
    ASSERT_TRUE(waitIdle());
    const AgentRow& last = session->rows().back();
    const auto* footer = last.kind.as<TurnFooter>();
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->text(), "Not logged in \u00b7 Please run /login \u00b7 0.1 s \u00b7 $0.000");
    EXPECT_EQ(footer->fix, (TerminalFix{"claude auth login",
                                        "CLAUDE_CONFIG_DIR='" + nonEmptyValue(login, "CLAUDE_CONFIG_DIR").value_or("") +
                                            "' exec '" + (bin / "claude").string() + "' auth login",
                                        true}));
    ChatRowModel& model = session->rowModel();
    const QModelIndex index = model.index(model.rowCount() - 1);
    EXPECT_EQ(model.data(index, ChatRowModel::fixCommandRole).toString(), "claude auth login");
    EXPECT_TRUE(model.data(index, ChatRowModel::fixTerminalRole).toBool());

    const std::string run = footer->fix->run;
    session->runFix(QString::fromStdString(last.id()));
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(dir / "ran"); }));
    EXPECT_EQ(test::readFile(dir / "ran"), TerminalHandOver::script(project, run));
    EXPECT_EQ(noticeTexts(), std::vector<std::string>{}) << "the hand-over went through";
    session->showRequirements();
    EXPECT_EQ(hub->requirementsShown, 1);

    // Without a terminal program the row offers the command alone; a row without a command runs
    // nothing.
    test::ScopedEnv noTerminal{"TERMINAL", (dir / "missing").c_str()};
    EXPECT_FALSE(AgentSignIn::fix(agent::Harness::claude, *session->install(), session->cwd()).terminal);
    session->runFix("r0");
    test::pump(50);
    EXPECT_EQ(noticeTexts(), std::vector<std::string>{});
}

TEST_F(AgentSessionTest, FooterErrorTextIsCutAt160Characters) {
    EXPECT_EQ(AgentSession::clippedError(std::string(160, 'e')), std::string(160, 'e'));
    EXPECT_EQ(AgentSession::clippedError(std::string(161, 'e')), std::string(160, 'e') + "…");
}

TEST_F(AgentSessionTest, ATurnEndListsThePackagesItsProcessBuilt) {
    for (const char* slug : {"sun", "moon", "star"}) {
        test::writeFile(hub->store().iconRecordURL(setID, slug), "{}");
    }
    hub->fakeHome().touched = {setID + "/sun", setID + "/moon"};
    script(1, {"read", initLine, "wait built", resultLine, "read", initLine, "wait built-again", resultLine});
    const Date before = std::chrono::system_clock::now();
    session->send("Draw the sun", {}, {});
    const Date after = std::chrono::system_clock::now();
    ASSERT_TRUE(test::waitUntil([&] { return session->host() != nullptr && session->host()->processIdentifier() > 0; }));
    const std::int32_t pid = session->host()->processIdentifier();
    // While the turn runs the agent builds the sun; another process builds the moon; the star was
    // built by this process too, but the owner does not report it as touched.
    build("sun", "main", pid);
    build("moon", "main", pid + 1);
    build("star", "main", pid);
    test::writeFile(recordings / "built", "");
    ASSERT_TRUE(test::waitUntil([&] { return !session->rows().empty() && session->rows().back().kind.as<TurnFooter>(); }));

    ASSERT_EQ(hub->fakeHome().asked.size(), 1u);
    EXPECT_GE(hub->fakeHome().asked[0], before - std::chrono::seconds(2));
    EXPECT_LE(hub->fakeHome().asked[0], after - std::chrono::seconds(2));
    ASSERT_EQ(session->rows().size(), 3u);
    const auto* card = session->rows()[1].kind.as<AgentRow::Kind::Builds>();
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(card->packages.size(), 1u);
    EXPECT_EQ(card->packages[0], (BuiltPackage{hub->store().buildFolder(setID, "sun", "main") / "out/sun.icon",
                                               setID, "sun", "main"}));

    // Without an owner the set chat looks at every icon of its set. The second turn rebuilds the
    // star and then the sun; the moon is still the other process's.
    hub->homeGone = true;
    session->send("And the star", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return session->rows().size() >= 4; }));
    build("star", "main", pid);
    build("sun", "main", pid);
    test::writeFile(recordings / "built-again", "");
    ASSERT_TRUE(waitIdle());
    const auto& rows = session->rows();
    ASSERT_EQ(rows.size(), 6u);
    const auto* second = rows[4].kind.as<AgentRow::Kind::Builds>();
    ASSERT_NE(second, nullptr);
    std::vector<std::string> slugs;
    for (const auto& package : second->packages) {
        slugs.push_back(package.slug);
    }
    EXPECT_EQ(slugs, (std::vector<std::string>{"star", "sun"}));
    EXPECT_NE(rows[5].kind.as<TurnFooter>(), nullptr);
}

namespace {

using Part = ComposerDraft::Part;

std::shared_ptr<const ComposerToken> imagePill(std::int64_t number, const std::string& data = "QUFB") {
    return ComposerToken::make(ComposerToken::Kind::image(number, agent::MessageImage{"image/png", data}));
}

} // namespace

TEST_F(AgentSessionTest, SendDraftRenumbersImagesAlreadySentAndClearsTheComposer) {
    script(1, {"read", initLine, resultLine, "read", initLine, resultLine});
    // A blank draft and a draft whose images still load are refused and kept.
    session->setDraft(ComposerDraft{{Part::text(" \n\t")}});
    EXPECT_FALSE(session->sendDraft());
    session->setDraft(ComposerDraft{{Part::text("Look at "), Part::token(imagePill(1, "QQ=="))}});
    session->setLoadingImages(1);
    EXPECT_FALSE(session->sendDraft());
    EXPECT_EQ(session->draft().parts.size(), 2u);
    session->setLoadingImages(0);

    ASSERT_TRUE(session->sendDraft());
    EXPECT_TRUE(session->draft().parts.empty());
    EXPECT_EQ(session->sends(), 1);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(session->sentImageNumber(), 1);

    // The next draft carries two different images both numbered 1, and one of them twice.
    auto b = imagePill(1, "Qg==");
    auto c = imagePill(1, "Qw==");
    session->setDraft(ComposerDraft{{Part::text("Now "), Part::token(b), Part::text(" and "), Part::token(c),
                                     Part::text(" like "), Part::token(b)}});
    ASSERT_TRUE(session->sendDraft());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(session->sends(), 2);

    std::vector<std::string> users;
    for (const auto& row : session->rows()) {
        if (const auto* user = row.kind.as<AgentRow::Kind::User>()) {
            users.push_back(user->text);
        }
    }
    EXPECT_EQ(users, (std::vector<std::string>{"Look at [Image #1]", "Now [Image #2] and [Image #3] like [Image #2]"}));
    EXPECT_EQ(session->sentImageNumber(), 3);
    auto input = lines(recorded("stdin-1"));
    ASSERT_EQ(input.size(), 2u);
    auto turn = nlohmann::json::parse(input[1]);
    const auto& content = turn["message"]["content"];
    ASSERT_EQ(content.size(), 3u);
    EXPECT_EQ(content[0]["text"], "Now [Image #2] and [Image #3] like [Image #2]");
    EXPECT_EQ(content[1]["source"]["data"], "Qg==");
    EXPECT_EQ(content[2]["source"]["data"], "Qw==");
}

TEST_F(AgentSessionTest, ARequestTheChatDoesNotHandleIsRefusedWithoutARow) {
    script(1, {"read", initLine,
               R"(out {"type":"control_request","request_id":"h1","request":{"subtype":"hook_callback"}})", "read",
               resultLine});
    session->send("Go", {}, {});
    ASSERT_TRUE(waitIdle());
    auto input = lines(recorded("stdin-1"));
    ASSERT_EQ(input.size(), 2u);
    auto refusal = nlohmann::json::parse(input[1]);
    EXPECT_EQ(refusal["response"]["request_id"], "h1");
    EXPECT_EQ(refusal["response"]["error"], "Korvanta does not handle hook_callback");
    ASSERT_EQ(session->rows().size(), 2u);
    EXPECT_NE(session->rows()[1].kind.as<TurnFooter>(), nullptr);
}

// Events handed to the chat directly, as its host delivers them.
class AgentEventsTest : public AgentSessionTest {
protected:
    void feed(const agent::AgentEvent& event) { session->handle(event, session->generation()); }
    const AgentRow::Kind& kindAt(std::size_t index) const { return session->rows().at(index).kind; }
    const TurnFooter& lastFooter() const {
        const auto* footer = session->rows().back().kind.as<TurnFooter>();
        EXPECT_NE(footer, nullptr);
        static const TurnFooter none;
        return footer != nullptr ? *footer : none;
    }
    static agent::PermissionRequest bash(const std::string& id, const std::string& command) {
        return agent::PermissionRequest{id, "Bash", agent::JSONValue::Object{{"command", command}}};
    }
};

TEST_F(AgentEventsTest, StreamedTextIsCopiedIntoItsRowAtMostOncePer40Milliseconds) {
    using E = agent::AgentEvent;
    feed(E::session("s1", std::nullopt, std::nullopt));
    EXPECT_TRUE(session->busy());
    feed(E::messageStart("m1"));
    feed(E::blockStart(0, E::BlockKind::text()));
    feed(E::blockStart(1, E::BlockKind::toolUse("tool-1", "Bash")));
    feed(E::blockStart(1, E::BlockKind::toolUse("tool-1", "Bash")));
    ASSERT_EQ(session->rows().size(), 2u);
    EXPECT_EQ(kindAt(0), AgentRow::Kind::text("", true));
    EXPECT_EQ(kindAt(1).as<ToolCall>()->state, ToolCall::State::running);

    const int before = session->revision();
    feed(E::textDelta(0, "Hel"));
    feed(E::textDelta(0, "lo"));
    // A delta for a block without a live text row (the tool's) is dropped.
    feed(E::textDelta(1, "lost"));
    EXPECT_EQ(kindAt(0), AgentRow::Kind::text("", true));
    EXPECT_EQ(session->revision(), before);
    ASSERT_TRUE(test::waitUntil([&] { return kindAt(0) == AgentRow::Kind::text("Hello", true); }));
    EXPECT_EQ(session->revision(), before + 1);

    // A block stop copies pending text at once.
    feed(E::textDelta(0, " there"));
    feed(E::blockStop(0));
    EXPECT_EQ(kindAt(0), AgentRow::Kind::text("Hello there", true));
    EXPECT_EQ(session->revision(), before + 2);
    EXPECT_EQ(session->rows().size(), 2u);
    EXPECT_TRUE(session->showsWorking());
}

TEST_F(AgentEventsTest, CardsKeepTheUsersAnswerAndOpenOnesAreWithdrawn) {
    using E = agent::AgentEvent;
    hub->mode = agent::PermissionMode::manual;
    feed(E::session("s1", std::nullopt, std::nullopt));
    feed(E::permission(bash("p1", "rm -r out")));
    agent::QuestionRequest question{"q1", std::nullopt, {agent::QuestionRequest::Question{"Which?", "Pick", {}}}, {}};
    feed(E::question(question));
    feed(E::permission(bash("p2", "rm -r old")));
    ASSERT_EQ(session->rows().size(), 3u);
    EXPECT_TRUE(session->asking());
    EXPECT_EQ(session->openRequests(), (std::set<std::string>{"p1", "p2", "q1"}));

    session->answer("p1", PermissionCard::Answer::denied);
    feed(E::requestResolved("p1"));
    EXPECT_EQ(kindAt(0).as<PermissionCard>()->answer, PermissionCard::Answer::denied);
    feed(E::requestResolved("q1"));
    EXPECT_EQ(kindAt(1).as<QuestionCard>()->answer, QuestionCard::Answer::withdrawn());
    // An answer after the withdrawal changes nothing.
    session->answerQuestion("q1", QuestionCard::Answer::declined());
    EXPECT_EQ(kindAt(1).as<QuestionCard>()->answer, QuestionCard::Answer::withdrawn());
    EXPECT_TRUE(session->asking());

    // The end of the turn withdraws the card still open.
    feed(E::turnEnded(agent::TurnResult{"success"}));
    EXPECT_EQ(kindAt(2).as<PermissionCard>()->answer, PermissionCard::Answer::withdrawn);
    EXPECT_FALSE(session->asking());
    EXPECT_FALSE(session->busy());
    EXPECT_TRUE(session->openRequests().empty());
}

TEST_F(AgentEventsTest, AllowedRequestsShowNoCardButOnesThatMustAlwaysAskDo) {
    using E = agent::AgentEvent;
    hub->mode = agent::PermissionMode::auto_;
    feed(E::permission(bash("p1", "rm -r out")));
    EXPECT_TRUE(session->rows().empty());
    // A request that grants more than it shows goes to the user even in the automatic mode.
    auto wide = bash("p2", "rm -r out");
    wide.alwaysAsk = true;
    feed(E::permission(wide));
    ASSERT_EQ(session->rows().size(), 1u);
    EXPECT_EQ(kindAt(0).as<PermissionCard>()->request.requestID, "p2");
    EXPECT_TRUE(session->asking());
}

TEST_F(AgentEventsTest, AlwaysAllowAnswersLaterRequestsOfItsKeyButNotOnesThatMustAlwaysAsk) {
    using E = agent::AgentEvent;
    feed(E::permission(bash("p1", "rm -r out")));
    ASSERT_EQ(session->rows().size(), 1u);
    session->answer("p1", PermissionCard::Answer::alwaysAllowed);
    feed(E::permission(bash("p2", "rm -r out")));
    EXPECT_EQ(session->rows().size(), 1u) << "answered by the earlier choice";
    auto wide = bash("p3", "rm -r out");
    wide.alwaysAsk = true;
    feed(E::permission(wide));
    ASSERT_EQ(session->rows().size(), 2u);
    EXPECT_EQ(kindAt(1).as<PermissionCard>()->request.requestID, "p3");
}

TEST_F(AgentEventsTest, AlwaysAllowOfAChangeOfSeveralFilesAnswersThatChangeOnly) {
    using E = agent::AgentEvent;
    auto change = [](std::string id, agent::JSONValue::Object input) {
        return agent::PermissionRequest{std::move(id), "Edit", agent::JSONValue(std::move(input)), std::nullopt,
                                        std::nullopt, std::nullopt};
    };
    feed(E::permission(change("p1", {{"paths", agent::JSONValue::Array{"/w/a.md", "/w/b.md"}}})));
    session->answer("p1", PermissionCard::Answer::alwaysAllowed);
    feed(E::permission(change("p2", {{"paths", agent::JSONValue::Array{"/w/a.md", "/w/b.md"}}})));
    EXPECT_EQ(session->rows().size(), 1u) << "the same change again";
    // Another change of several files, or one that names no files, is no wildcard match.
    feed(E::permission(change("p3", {{"paths", agent::JSONValue::Array{"/w/a.md", "/home/u/.bashrc"}}})));
    feed(E::permission(change("p4", {})));
    session->answer("p4", PermissionCard::Answer::alwaysAllowed);
    feed(E::permission(change("p5", {{"paths", agent::JSONValue::Array{}}})));
    feed(E::permission(change("p6", {})));
    ASSERT_EQ(session->rows().size(), 5u);
    EXPECT_EQ(kindAt(4).as<PermissionCard>()->request.requestID, "p6");
}

// Letting the agent read one file outside the project for the rest of the chat lets it read no
// other: a key elsewhere still stops at a card.
TEST_F(AgentEventsTest, AlwaysAllowOfAReadOutsideTheProjectAnswersThatReadOnly) {
    using E = agent::AgentEvent;
    auto read = [](std::string id, std::string path) {
        return agent::PermissionRequest{std::move(id), "Read", agent::JSONValue(agent::JSONValue::Object{{"file_path", std::move(path)}}),
                                        std::nullopt, std::nullopt, std::nullopt};
    };
    feed(E::permission(read("p1", "/srv/shared/lib/a.h")));
    ASSERT_EQ(session->rows().size(), 1u);
    session->answer("p1", PermissionCard::Answer::alwaysAllowed);
    feed(E::permission(read("p2", "/srv/shared/lib/a.h")));
    EXPECT_EQ(session->rows().size(), 1u) << "the same file again";
    feed(E::permission(read("p3", "/home/u/.ssh/id_rsa")));
    ASSERT_EQ(session->rows().size(), 2u);
    EXPECT_EQ(kindAt(1).as<PermissionCard>()->request.requestID, "p3");
}

TEST_F(AgentEventsTest, FooterOfATurnEnd) {
    using E = agent::AgentEvent;
    const std::string long161(161, 'x');
    agent::TokenUsage tokens;
    tokens.total = 1234;
    struct Case {
        const char* name;
        agent::TurnResult result;
        TurnFooter footer;
        ToolCall::State runningTool;
    };
    const std::vector<Case> cases = {
        {"failure shows its text cut to 160 characters",
         {.subtype = "error_during_execution", .isError = true, .durationMs = 900, .text = long161},
         {.durationMs = 900, .error = std::string(160, 'x') + "…"},
         ToolCall::State::done},
        {"failure without text shows the subtype",
         {.subtype = "error_max_turns", .isError = true, .text = ""},
         {.error = "error_max_turns"},
         ToolCall::State::done},
        {"interrupted turn is stopped, without error text",
         {.subtype = "error_during_execution", .isError = true, .terminalReason = "interrupted", .text = "boom"},
         {.stopped = true},
         ToolCall::State::failed},
        {"any reason beginning with aborted is an interruption",
         {.subtype = "success", .terminalReason = "aborted_streaming"},
         {.stopped = true},
         ToolCall::State::failed},
        {"other reasons are not",
         {.subtype = "success", .terminalReason = "completed"},
         {},
         ToolCall::State::done},
        {"no total cost shows the token count",
         {.subtype = "success", .tokens = tokens},
         {.tokens = 1234},
         ToolCall::State::done},
    };
    int tool = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "tool-" + std::to_string(++tool);
        feed(E::session("s1", std::nullopt, std::nullopt));
        feed(E::blockStart(0, E::BlockKind::toolUse(id, "Bash")));
        const std::size_t row = session->rows().size() - 1;
        feed(E::turnEnded(c.result));
        EXPECT_EQ(lastFooter(), c.footer);
        EXPECT_EQ(kindAt(row).as<ToolCall>()->state, c.runningTool);
        EXPECT_FALSE(session->busy());
    }
}

TEST_F(AgentEventsTest, TurnCostIsMeasuredFromTheLastReportedTotal) {
    using E = agent::AgentEvent;
    agent::TokenUsage tokens;
    tokens.total = 50;
    auto turn = [&](std::optional<double> total) {
        feed(E::session("s1", std::nullopt, std::nullopt));
        feed(E::turnEnded(agent::TurnResult{.subtype = "success", .totalCostUSD = total, .tokens = tokens}));
        return lastFooter();
    };
    // With no baseline the first total shows no cost, so the token count shows.
    EXPECT_EQ(turn(0.5), (TurnFooter{.tokens = 50}));
    EXPECT_EQ(session->costBaseline(), 0.5);
    // A cost shows instead of the tokens, never both.
    EXPECT_EQ(turn(0.75), (TurnFooter{.cost = 0.25}));
    // No total: no cost, the baseline stays, the tokens show.
    EXPECT_EQ(turn(std::nullopt), (TurnFooter{.tokens = 50}));
    EXPECT_EQ(session->costBaseline(), 0.75);
    // A total below the baseline (a new session elsewhere) shows no cost and becomes the baseline.
    EXPECT_EQ(turn(0.25), (TurnFooter{.tokens = 50}));
    EXPECT_EQ(session->costBaseline(), 0.25);
}

TEST_F(AgentEventsTest, BackgroundTasksEndingAndProgress) {
    using E = agent::AgentEvent;
    using Kind = agent::BackgroundTask::Kind;
    feed(E::backgroundTasks({{"a", Kind::agent, "Draw"}, {"b", Kind::shell, "Watch"}, {"c", Kind::other, ""}}));
    ASSERT_EQ(session->tasks().size(), 3u);
    ASSERT_EQ(hub->busyReports, (std::vector<bool>{false}));

    feed(E::taskProgress("a", "Drawing layers"));
    EXPECT_EQ(session->tasks()[0].activity, "Drawing layers");
    // A completed task leaves without a row.
    feed(E::taskEnded("a", agent::TaskOutcome::completed, "done"));
    EXPECT_TRUE(session->rows().empty());
    ASSERT_EQ(session->tasks().size(), 2u);
    // A stopped one stays listed with its outcome and says so; a summary equal to the
    // description adds no detail.
    feed(E::taskEnded("b", agent::TaskOutcome::stopped, "Watch"));
    ASSERT_EQ(session->tasks().size(), 2u);
    EXPECT_EQ(session->tasks()[0].outcome, agent::TaskOutcome::stopped);
    EXPECT_EQ(kindAt(0), AgentRow::Kind::notice("Command stopped · Watch"));
    // A second ending of the same task changes nothing.
    feed(E::taskEnded("b", agent::TaskOutcome::failed, "again"));
    EXPECT_EQ(session->rows().size(), 1u);
    // The last running task fails: its notice, and the list empties.
    feed(E::taskEnded("c", agent::TaskOutcome::failed, "exit 2"));
    EXPECT_EQ(kindAt(1), AgentRow::Kind::notice("Task failed", "exit 2"));
    EXPECT_TRUE(session->tasks().empty());
    EXPECT_EQ(hub->busyReports, (std::vector<bool>{false, false}));
}

// Claude Code offline (its recorded output): each of its retries shows as the one passing notice,
// in words, with Claude Code's count and pause in the detail; the turn's error ends it.
TEST_F(AgentSessionTest, ClaudeRetriesShowAsOnePassingNotice) {
    std::vector<std::string> commands{"read"};
    bool paused = false;
    for (const auto& command : test::recordedOutput("OfflineTurn")) {
        // The pause comes after the last retry line, before the turn's error.
        if (!paused && command.find(R"("type":"assistant")") != std::string::npos) {
            commands.push_back("wait go");
            paused = true;
        }
        commands.push_back(command);
    }
    ASSERT_TRUE(paused);
    commands.push_back("read");
    script(1, commands);
    session->setRetryLimits(std::chrono::milliseconds(100), std::chrono::milliseconds(100));
    session->send("Hello", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return !noticeTexts().empty(); }));
    ASSERT_TRUE(test::waitUntil([&] { return noticeTexts().front().find("(2/2)") != std::string::npos; }));
    const auto shown = noticeTexts();
    ASSERT_EQ(shown.size(), 1u) << testing::PrintToString(shown);
    EXPECT_EQ(shown[0].substr(0, shown[0].find(" | ")), "Reconnecting to Claude Code's service (2/2)");
    EXPECT_NE(shown[0].find(" | Reconnecting... 2/2 (next try in "), std::string::npos) << shown[0];
    EXPECT_TRUE(session->busy());
    EXPECT_TRUE(session->showsWorking());
    // Claude Code ends such a turn by itself: the chat does not give it up, however long it lasts.
    test::pump(600);
    EXPECT_TRUE(session->busy());
    EXPECT_EQ(recorded("stdin-1").find("interrupt"), std::string::npos);

    test::writeFile(recordings / "go", "");
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(noticeTexts().empty()) << "the passing notice goes with the turn";
    const auto* footer = session->rows().back().kind.as<TurnFooter>();
    ASSERT_NE(footer, nullptr);
    ASSERT_TRUE(footer->error.has_value());
    EXPECT_EQ(footer->error->rfind("API Error: Can't reach the API server", 0), 0u) << *footer->error;
}

// An overloaded service (Claude Code's recorded retry with its status): the notice names the
// cause, and goes once the reply streams.
TEST_F(AgentSessionTest, AClaudeRetryWithAStatusNamesTheCauseAndGoesWithTheReply) {
    std::vector<std::string> commands{"read"};
    bool paused = false;
    for (const auto& command : test::recordedOutput("RetriedTurn")) {
        if (!paused && command.find(R"("subtype":"api_retry")") == std::string::npos &&
            command.find(R"("type":"stream_event")") != std::string::npos) {
            commands.push_back("wait go");
            paused = true;
        }
        commands.push_back(command);
    }
    ASSERT_TRUE(paused);
    commands.push_back("read");
    script(1, commands);
    session->send("Hello", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return !noticeTexts().empty(); }));
    EXPECT_EQ(noticeTexts()[0].substr(0, noticeTexts()[0].find(" | ")),
              "Reconnecting to Claude Code's service (1/3): the service is unavailable");
    EXPECT_NE(noticeTexts()[0].find("status 529"), std::string::npos) << noticeTexts()[0];
    test::writeFile(recordings / "go", "");
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(noticeTexts().empty());
    bool replied = false;
    for (const auto& row : session->rows()) {
        if (const auto* text = row.kind.as<AgentRow::Kind::Text>()) {
            replied = replied || text->text == "Back again.";
        }
    }
    EXPECT_TRUE(replied);
}

// The slash commands of Claude Code's own screen get the chat's own answer and never reach the
// agent; the table is checked against what Claude Code 2.1.351 did with each (its recorded
// session): every command it answered "isn't available in this environment" is answered here,
// and of those it passed on to the model as plain text only its skills go to the agent (/doctor
// and /review run nothing there: the chat starts it with its slash commands off).
TEST_F(AgentSessionTest, SlashCommandsOfClaudeCodesOwnScreenAreAnsweredInTheChat) {
    std::vector<std::string> screen;
    std::vector<std::string> passed;
    for (const auto& line : lines(test::readFile(test::fixturePath("recorded/claude/SlashCommands/transcript.jsonl")))) {
        const auto json = nlohmann::json::parse(line, nullptr, false);
        if (!json.is_object()) {
            continue;
        }
        const std::string type = json.value("type", "");
        if (type == "system" && json.value("subtype", "") == "local_command") {
            const std::string content = json.value("content", "");
            if (!content.empty() && content.front() == '/') {
                screen.push_back(content);
            }
        } else if (type == "user" && json.contains("message") && json["message"].value("content", nlohmann::json()).is_string()) {
            const std::string content = json["message"]["content"].get<std::string>();
            if (!content.empty() && content.front() == '/') {
                passed.push_back(content);
            }
        }
    }
    ASSERT_GT(screen.size(), 40u);
    ASSERT_FALSE(passed.empty());
    for (const auto& command : screen) {
        const bool signIn = AgentSignIn::slashCommand(agent::Harness::claude, command, session->install(), session->cwd()).has_value();
        EXPECT_TRUE(signIn || SlashCommand::answer(agent::Harness::claude, command).has_value()) << command;
    }
    for (const auto& command : passed) {
        const bool screens = command == "/doctor" || command == "/review";
        EXPECT_EQ(SlashCommand::answer(agent::Harness::claude, command).has_value(), screens) << command;
    }

    // Sent in the chat: the answer shows as a notice and nothing is started.
    session->send("/model opus", {}, {});
    session->send("/compact", {}, {});
    EXPECT_EQ(recorded("runs"), "");
    ASSERT_EQ(noticeTexts().size(), 2u);
    EXPECT_EQ(noticeTexts()[0], "/model works on Claude Code's own screen, which a chat does not show. Choose the "
                                "model in the options under the message field, under Model.");
    EXPECT_NE(noticeTexts()[1].find("Open in Terminal"), std::string::npos) << noticeTexts()[1];
    EXPECT_EQ(session->rows()[0].kind.as<AgentRow::Kind::User>()->text, "/model opus");
}

// A message sent while the design skill's text is still on its way (the tool renders it, which
// may take a while on a busy machine) is the chat's work: quitting meanwhile would lose it.
TEST(AgentSessionWork, AMessageWaitingForItsSkillTextIsWork) {
    // The hub's skill text comes when the test gives it.
    class HeldSkillHub : public FakeHub {
    public:
        using FakeHub::FakeHub;
        using FakeHub::loadSkill;
        void loadSkill(QObject*, SkillDone done) override { held = std::move(done); }
        SkillDone held;
    };
    test::AppFixture app;
    test::TempDir dir;
    fs::create_directories(dir / "project/.korvanta/sets");
    HeldSkillHub hub(dir / "project");
    const std::string set = hub.store().createSet("Weather").id;
    AgentSession chat(&hub, agent::ConversationScope::set(set));
    chat.setInstall(CLIInstall{dir / "no-such-claude", currentEnvironment()});
    chat.setStatus(AgentSession::Status::ready);
    EXPECT_FALSE(chat.isWorking());
    chat.send("Draw a sun", {}, {});
    ASSERT_TRUE(hub.held);
    EXPECT_TRUE(chat.starting());
    EXPECT_FALSE(chat.busy());
    EXPECT_TRUE(chat.isWorking()) << "the message is on its way";
    // The text arrives; the agent cannot start (there is none), and the turn is over.
    hub.held(hub.loadSkill(), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return !chat.busy() && !chat.starting(); }));
    EXPECT_FALSE(chat.isWorking());
}
