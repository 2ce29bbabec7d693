// Two real chats against scripted stand-ins that write what the real agents write, drawn by the
// transcript's row delegates on a real X server and driven with the pointer:
//   - Claude Code 2.1.348 signed out (its recorded stream-json): the failure row offers the
//     sign-in; "Copy" puts it on the clipboard and reads "Copied", "Open in Terminal" hands a
//     terminal the script that runs it, "Show Requirements" reaches the hub; a "/login" typed
//     next is answered by the chat with the same offer (failure-signed-out.png); with a quoted
//     CLAUDE_CONFIG_DIR="~/claude-config" the answer's command goes to the project folder first,
//     where Claude Code keeps that folder, and the answer says so (failure-login-project-folder.png);
//   - Codex 0.177 offline (its reconnect notifications): the passing notice says in words what it
//     waits for (failure-offline-retrying.png), and once Codex only waits for the network the
//     chat gives the turn up and its last row says it stopped and why, Codex's own words below
//     (failure-offline.png);
//   - Claude Code 2.1.351 offline (its recorded output, scripts/record-agents): each retry shows
//     as the one passing notice, in words, with Claude Code's count and pause below it
//     (failure-claude-retrying.png), until the turn's error ends it; "/model" and "/compact" typed
//     next are answered by the chat with what to use instead (failure-slash-commands.png).
// Grabs land in the folder named on the command line. Fails when a step does not do what it
// should.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "TestSupport.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/Chat/ChatTypes.hpp"
#include "app/Chat/Rows/MarkdownCache.hpp"
#include "app/Chat/TerminalHandOver.hpp"
#include "app/Look/Look.hpp"
#include "tests/app/Support/ClaudeChat.hpp"
#include "tests/app/Support/CodexStandIn.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/FakeHub.hpp"

Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_RowsPlugin)

namespace {

using namespace korvanta;
using namespace korvanta::app;
using test::CodexStandIn;
using test::operator+;
namespace fs = std::filesystem;

int status = 0;

void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    status = 1;
}

// Every visible item under `root` with the object name, in tree order.
std::vector<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name) {
    std::vector<QQuickItem*> found;
    std::vector<QQuickItem*> pending{root};
    while (!pending.empty()) {
        QQuickItem* item = pending.front();
        pending.erase(pending.begin());
        if (item->objectName() == name && item->isVisible()) {
            found.push_back(item);
        }
        const auto children = item->childItems();
        pending.insert(pending.end(), children.begin(), children.end());
    }
    return found;
}

void click(QQuickWindow* window, QQuickItem* item) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    QTest::qWait(30);
}

void settle(QQuickWindow* window) {
    test::waitUntil([] { return false; }, 150);
    window->requestUpdate();
    test::waitUntil([] { return false; }, 100);
}

void grab(QQuickWindow* window, const fs::path& folder, const std::string& name) {
    settle(window);
    const QImage image = window->grabWindow();
    if (image.isNull() || !image.save(QString::fromStdString((folder / name).string()))) {
        fail("could not save " + name);
    }
}

// The transcript window over the chat, shown.
QQuickWindow* open(QQmlEngine& engine, AgentSession& chat) {
    QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(KORVANTA_ROWS_GRAB_QML)));
    QObject* created = component.createWithInitialProperties({{"chat", QVariant::fromValue<QObject*>(&chat)}});
    auto* window = qobject_cast<QQuickWindow*>(created);
    if (window == nullptr) {
        fail("no window: " + component.errorString().toStdString());
        return nullptr;
    }
    window->setHeight(520);
    window->show();
    if (!QTest::qWaitForWindowExposed(window, korvanta::test::windowWait)) {
        fail("window not exposed");
    }
    return window;
}

void signedOut(QQmlEngine& engine, const fs::path& dir, const fs::path& folder) {
    const fs::path project = dir / "Sunrise";
    const fs::path bin = dir / "bin";
    const fs::path recordings = dir / "claude-run";
    fs::create_directories(project / ".korvanta" / "sets");
    fs::create_directories(bin);
    fs::create_directories(recordings);
    fs::create_symlink(test::helperPath("fake_claude"), bin / "claude");
    // The terminal program keeps the script it was asked to run.
    const fs::path ran = dir / "ran";
    test::writeFile(dir / "terminal", "#!/bin/sh\n[ \"$1\" = -e ] || exit 9\ncat \"$2\" > '" + ran.string() + ".part'\n"
                                      "mv '" + ran.string() + ".part' '" + ran.string() + "'\n");
    fs::permissions(dir / "terminal", fs::perms::owner_all);
    test::ScopedEnv terminal{"TERMINAL", (dir / "terminal").c_str()};
    std::string script = "read\n";
    for (const auto& command : test::recordedTurn("signed-out.jsonl")) {
        script += command + "\n";
    }
    test::writeFile(recordings / "script-1", script + "read\n");

    test::FakeHub hub(project);
    const std::string set = hub.store().createSet("Sunrise").id;
    AgentSession chat(&hub, agent::ConversationScope::set(set), false);
    Environment login = currentEnvironment();
    login["PATH"] = bin.string() + ":" + login["PATH"];
    login["FAKE_CLAUDE_DIR"] = recordings.string();
    login["CLAUDE_CONFIG_DIR"] = (dir / "claude-config").string();
    chat.setInstall(CLIInstall{bin / "claude", login});
    chat.setStatus(AgentSession::Status::ready);
    chat.send("Draw a sunrise icon", {}, {});
    if (!test::waitUntil([&] { return !chat.busy() && !chat.rows().empty() && chat.rows().back().kind.as<TurnFooter>(); })) {
        fail("the signed-out turn did not end");
        return;
    }
    chat.send("/login", {}, {});

    QQuickWindow* window = open(engine, chat);
    if (window == nullptr) {
        return;
    }
    settle(window);
    const auto copies = itemsNamed(window->contentItem(), "fixCopy");
    const auto terminals = itemsNamed(window->contentItem(), "fixTerminal");
    const auto requirements = itemsNamed(window->contentItem(), "fixRequirements");
    if (copies.size() != 2 || terminals.size() != 2 || requirements.size() != 2) {
        fail("the failure row and the answer offer the sign-in: " + std::to_string(copies.size()) + " copies, " +
             std::to_string(terminals.size()) + " terminals, " + std::to_string(requirements.size()) + " sheets");
        delete window;
        return;
    }
    click(window, copies[0]);
    if (QGuiApplication::clipboard()->text() != QStringLiteral("claude auth login")) {
        fail("Copy put \"" + QGuiApplication::clipboard()->text().toStdString() + "\" on the clipboard");
    }
    if (copies[0]->property("text").toString() != QStringLiteral("Copied")) {
        fail("Copy does not say it copied");
    }
    grab(window, folder, "failure-signed-out.png");
    click(window, terminals[0]);
    if (!test::waitUntil([&] { return fs::exists(ran); })) {
        fail("Open in Terminal started no terminal");
    } else if (test::readFile(ran) != TerminalHandOver::script(project, "CLAUDE_CONFIG_DIR='" + (dir / "claude-config").string() +
                                                                       "' exec '" + (bin / "claude").string() + "' auth login")) {
        fail("the terminal was handed: " + test::readFile(ran));
    }
    click(window, requirements[1]);
    if (hub.requirementsShown != 1) {
        fail("Show Requirements did not reach the requirements");
    }
    if (test::readFile(recordings / "stdin-1").find("/login") != std::string::npos) {
        fail("the agent was sent /login");
    }
    delete window;
    if (auto host = chat.host()) {
        host->terminate();
        test::waitUntil([&] { return !host->isRunning(); });
    }
}

// A login environment whose CLAUDE_CONFIG_DIR is "~/claude-config" (quoted in a shell profile):
// "/login" is answered with the sign-in run in the project folder, where Claude Code keeps its
// folder then, and the answer says where (failure-login-project-folder.png).
void signInInTheProject(QQmlEngine& engine, const fs::path& dir, const fs::path& folder) {
    const fs::path project = dir / "Lighthouse";
    const fs::path bin = dir / "bin";
    fs::create_directories(project / ".korvanta" / "sets");
    test::FakeHub hub(project);
    const std::string set = hub.store().createSet("Beacons").id;
    AgentSession chat(&hub, agent::ConversationScope::set(set), false);
    Environment login = currentEnvironment();
    login["PATH"] = bin.string() + ":" + login["PATH"];
    login["CLAUDE_CONFIG_DIR"] = "~/claude-config";
    chat.setInstall(CLIInstall{bin / "claude", login});
    chat.setStatus(AgentSession::Status::ready);
    chat.send("/login", {}, {});
    QQuickWindow* window = open(engine, chat);
    if (window == nullptr) {
        return;
    }
    settle(window);
    const auto copies = itemsNamed(window->contentItem(), "fixCopy");
    if (copies.size() != 1) {
        fail("the answer offers the sign-in: " + std::to_string(copies.size()) + " copies");
        delete window;
        return;
    }
    click(window, copies[0]);
    const QString command = QGuiApplication::clipboard()->text();
    if (command != QString::fromStdString("cd " + project.string() + " && claude auth login")) {
        fail("Copy put \"" + command.toStdString() + "\" on the clipboard");
    }
    grab(window, folder, "failure-login-project-folder.png");
    delete window;
}

void offline(QQmlEngine& engine, const fs::path& dir, const fs::path& folder) {
    const fs::path project = dir / "Harbor";
    fs::create_directories(project / ".korvanta" / "sets");
    CodexStandIn codex(dir / "codex-bin");
    const std::string thread = "019a2b7c-5d1e-7f30-9c4b-2e8d6a1f0b35";
    const fs::path gate = dir / "network-gone";
    std::vector<std::string> script{
        R"(> {"id":3,"method":"turn/start","params":{"threadId":")" + thread +
            R"(","input":[{"type":"text","text":"Make the harbor warmer"}]}})",
        R"(< {"method":"turn/started","params":{"threadId":")" + thread + R"(","turn":{"id":"u1","status":"inProgress"}}})",
        R"(< {"id":3,"result":{"turn":{"id":"u1","status":"inProgress"}}})",
    };
    // Codex's counted reconnections, then (once the gate is there) its wait for the network.
    std::vector<std::string> offline = CodexStandIn::offline(thread, "u1", true);
    const std::string waiting = offline.back();
    offline.pop_back();
    script = script + offline;
    script.push_back(CodexStandIn::waitFor(gate));
    script.push_back(waiting);
    script.push_back(R"(> {"id":4,"method":"turn/interrupt","params":{"threadId":")" + thread + R"(","turnId":"u1"}})");
    script.push_back(R"(< {"id":4,"result":{}})");
    script.push_back(R"(< {"method":"turn/completed","params":{"threadId":")" + thread +
                     R"(","turn":{"id":"u1","status":"interrupted","error":null,"durationMs":10412}}})");
    codex.script(1, CodexStandIn::newThread(thread) + script);

    test::FakeHub hub(project);
    const std::string set = hub.store().createSet("Harbor").id;
    AgentSession chat(&hub, agent::ConversationScope::set(set), false);
    chat.setHarness(agent::Harness::codex);
    chat.setInstall(CLIInstall{codex.executable(), currentEnvironment()});
    chat.setStatus(AgentSession::Status::ready);
    QQuickWindow* window = open(engine, chat);
    if (window == nullptr) {
        return;
    }
    chat.send("Make the harbor warmer", {}, {});
    const std::string retrying = "Reconnecting to Codex's service (5/5): no network connection";
    // The retry notice, beside the warning of the transport's fall-back that Codex sends too.
    if (!test::waitUntil([&] {
            for (const auto& row : chat.rows()) {
                const auto* notice = row.kind.as<AgentRow::Kind::Notice>();
                if (notice != nullptr && notice->text == retrying) {
                    return true;
                }
            }
            return false;
        })) {
        std::string notices;
        for (const auto& row : chat.rows()) {
            if (const auto* notice = row.kind.as<AgentRow::Kind::Notice>()) {
                notices += " [" + notice->text + "]";
            }
        }
        fail("the passing notice is not in words; the notices:" + notices);
    }
    grab(window, folder, "failure-offline-retrying.png");
    test::writeFile(gate, "");
    if (!test::waitUntil([&] { return !chat.busy(); }, 20000)) {
        fail("the offline turn did not end by itself");
    }
    const auto* footer = chat.rows().back().kind.as<TurnFooter>();
    if (footer == nullptr || footer->error != "Codex could not reach its service: no network connection" ||
        !footer->stopped || footer->detail != "Reconnecting... waiting for network (Connection failed: error sending request)") {
        fail("the offline turn's last row does not say it stopped and why");
    }
    grab(window, folder, "failure-offline.png");
    delete window;
    if (auto host = chat.host()) {
        host->terminate();
        test::waitUntil([&] { return !host->isRunning(); });
    }
}

void claudeOffline(QQmlEngine& engine, const fs::path& dir, const fs::path& folder) {
    const fs::path project = dir / "Meadow";
    const fs::path recordings = dir / "claude-offline";
    fs::create_directories(project / ".korvanta" / "sets");
    fs::create_directories(recordings);
    std::string script = "read\n";
    bool paused = false;
    for (const auto& command : test::recordedOutput("OfflineTurn")) {
        // The run stops after the last retry, before the turn's error, until the grab is made.
        if (!paused && command.find(R"("type":"assistant")") != std::string::npos) {
            script += "wait go\n";
            paused = true;
        }
        script += command + "\n";
    }
    test::writeFile(recordings / "script-1", script + "read\n");

    test::FakeHub hub(project);
    const std::string set = hub.store().createSet("Meadow").id;
    AgentSession chat(&hub, agent::ConversationScope::set(set), false);
    Environment login = currentEnvironment();
    login["FAKE_CLAUDE_DIR"] = recordings.string();
    login["CLAUDE_CONFIG_DIR"] = (dir / "claude-offline-config").string();
    chat.setInstall(CLIInstall{test::helperPath("fake_claude"), login});
    chat.setStatus(AgentSession::Status::ready);
    QQuickWindow* window = open(engine, chat);
    if (window == nullptr) {
        return;
    }
    chat.send("Draw a meadow icon", {}, {});
    if (!test::waitUntil([&] {
            const auto* notice = chat.rows().back().kind.as<AgentRow::Kind::Notice>();
            return notice != nullptr && notice->text.find("Reconnecting to Claude Code's service (2/") == 0;
        })) {
        fail("Claude Code's retries show no passing notice");
    }
    grab(window, folder, "failure-claude-retrying.png");
    test::writeFile(recordings / "go", "");
    if (!test::waitUntil([&] { return !chat.busy(); }, 20000)) {
        fail("the offline Claude turn did not end");
    }
    chat.send("/model", {}, {});
    chat.send("/compact", {}, {});
    const auto* answer = chat.rows().back().kind.as<AgentRow::Kind::Notice>();
    if (answer == nullptr || answer->text.find("Open in Terminal") == std::string::npos) {
        fail("/compact is not answered by the chat");
    }
    grab(window, folder, "failure-slash-commands.png");
    delete window;
    if (auto host = chat.host()) {
        host->terminate();
        test::waitUntil([&] { return !host->isRunning(); });
    }
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: failure_rows_grab OUTPUT_FOLDER\n");
        return 2;
    }
    const fs::path folder = argv[1];
    fs::create_directories(folder);
    test::TempDir dir;
    // Nothing of the user's home is read or written.
    test::ScopedEnv home{"HOME", (dir / "home").c_str()};
    test::ScopedEnv data{"XDG_DATA_HOME", (dir / "data").c_str()};
    test::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").c_str()};
    test::ScopedEnv state{"XDG_STATE_HOME", (dir / "state").c_str()};
    fs::create_directories(dir / "home");
    Look::prepare();
    ChatTypes::registerTypes();
    {
        QQmlEngine engine;
        Look::install(engine);
        ChatTypes::install(engine);
        signedOut(engine, dir.path(), folder);
        signInInTheProject(engine, dir.path(), folder);
        offline(engine, dir.path(), folder);
        claudeOffline(engine, dir.path(), folder);
    }
    MarkdownCache::clear();
    return status;
}
