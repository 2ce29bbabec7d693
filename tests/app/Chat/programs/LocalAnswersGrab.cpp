// The chat's own answers to the agents' screen commands, in the real main window with the real
// agent (the pinned claude or codex of build/agents, or $KORVANTA_AGENTS_DIR) against a loopback
// stand-in of its model service. Everything is typed into the composer and sent with Return.
//
// --claude: "/login", "/model" and "/compact" as the chat's first messages; the application
// starts again and shows them; "/status", "/cost", "/clear", a prompt, "/doctor", "/review" (the
// model service gets no request for either), a second prompt and "/status"; New Session, then
// the session opened again from the session menu; then the application started once more, its
// transcript also grabbed scrolled back to its start. Each time the chat must show every exchange
// where it was typed.
// --codex: a prompt, then "/status", "/model", "/review" and "/compact": answered in the chat,
// nothing reaches the model service, the chat stays free.
//
// Grabs land in the folder named on the command line (local-answers-*.png, codex-answers.png).
// Fails when a step does not do what it should.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>

#include <unistd.h>

#include "MessagesStandIn.hpp"
#include "ResponsesStandIn.hpp"
#include "TestSupport.hpp"
#include "app/App/ChatColumn.hpp"
#include "app/App/WindowTypes.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/Chat/PermissionStorage.hpp"
#include "app/Look/Look.hpp"
#include "app/Project/ProjectModel.hpp"
#include "core/Base/UUID.hpp"
#include "tests/app/Support/AgentGrabProgram.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/MenuEntry.hpp"
#include "tests/app/Support/WindowHarness.hpp"

Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_AppPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_RowsPlugin)

namespace {

namespace fs = std::filesystem;
using korvanta::app::AgentRow;
using korvanta::app::AgentSession;
using korvanta::test::waitUntil;

korvanta::test::AgentGrabProgram run;

void fail(const std::string& what) { run.fail(what); }
bool grab(QQuickWindow* window, const char* name) { return run.grab(window, name); }
using korvanta::test::AgentGrabProgram;

// Scrolls the shown transcript to its start with touchpad gestures, as a user reads back up.
bool scrollToStart(QQuickWindow* window) {
    QQuickItem* list = nullptr;
    for (QQuickItem* item : korvanta::test::findItems(window->contentItem(), QStringLiteral("chatTranscript"))) {
        if (item->isVisible()) {
            list = item;
        }
    }
    if (list == nullptr) {
        fail("the chat's transcript is missing");
        return false;
    }
    const QPointF scene = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
    const QPointF global = window->mapToGlobal(scene);
    const auto send = [&](int pixels, Qt::ScrollPhase phase) {
        QWheelEvent event(scene, global, QPoint(0, pixels), QPoint(0, pixels * 4), Qt::NoButton, Qt::NoModifier, phase,
                          false);
        QCoreApplication::sendEvent(window, &event);
        korvanta::test::pump(16);
    };
    for (int gesture = 0; gesture < 10 && !list->property("atYBeginning").toBool(); ++gesture) {
        send(0, Qt::ScrollBegin);
        for (int step = 0; step < 20; ++step) {
            send(60, Qt::ScrollUpdate);
        }
        send(0, Qt::ScrollEnd);
        korvanta::test::pump(250);
    }
    if (!waitUntil([&] { return list->property("atYBeginning").toBool(); }, 5000)) {
        fail("the transcript did not scroll to its start");
        return false;
    }
    return true;
}

// The exchanges a chat shows: "> text" for a prompt sent, "/… : answered" for a message the chat
// answered and its answer, "reply" for the agent's prose (a turn's replies count once).
std::vector<std::string> exchanges(const AgentSession& chat) {
    std::vector<std::string> out;
    for (const AgentRow& row : chat.rows()) {
        if (const auto* user = row.kind.as<AgentRow::Kind::User>()) {
            out.push_back(user->answered ? user->text + ": answered" : "> " + user->text);
        } else if (row.kind.as<AgentRow::Kind::Text>() != nullptr && (out.empty() || out.back() != "reply")) {
            out.push_back("reply");
        }
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += "\n    " + line;
    }
    return text;
}

void dump(const AgentSession& chat) {
    for (const AgentRow& row : chat.rows()) {
        if (const auto* notice = row.kind.as<AgentRow::Kind::Notice>()) {
            std::fprintf(stderr, "  notice: %s | %s\n", notice->text.c_str(), notice->detail.value_or("").c_str());
        } else if (const auto* user = row.kind.as<AgentRow::Kind::User>()) {
            std::fprintf(stderr, "  user: %s%s\n", user->text.c_str(), user->answered ? " (answered)" : "");
        } else if (const auto* text = row.kind.as<AgentRow::Kind::Text>()) {
            std::fprintf(stderr, "  text: %s\n", text->text.c_str());
        } else if (const auto* footer = row.kind.as<korvanta::app::TurnFooter>()) {
            std::fprintf(stderr, "  footer: %s\n", footer->text().c_str());
        }
    }
}

// One start of the application over the same folders: the main window with the project, and the
// set's chat on screen once it has found its agent and read what it holds.
class Launch {
public:
    Launch(const fs::path& dir, const fs::path& folder, const std::string& set) {
        harness_ = std::make_unique<korvanta::test::WindowHarness>(dir, [](korvanta::app::AppModel::Options& options) {
            options.tools = [] { return std::make_unique<korvanta::test::WindowHarness::SkilledTools>(); };
        });
        harness_->model().open(folder);
        project_ = harness_->model().project();
        window_ = project_ != nullptr ? harness_->openWindow() : nullptr;
        if (window_ == nullptr || !waitUntil([&] { return project_->loaded() && window_->isExposed(); })) {
            fail("the window did not show the project");
            window_ = nullptr;
            return;
        }
        column_ = window_->findChild<korvanta::app::ChatColumn*>();
        if (column_ == nullptr) {
            fail("the chat column is missing");
            window_ = nullptr;
            return;
        }
        project_->show(korvanta::app::Route::ofSet(set));
        if (!waitUntil([&] { return chat() != nullptr && settled(); }, 60000)) {
            fail("the set's chat did not find its agent and read its history");
            window_ = nullptr;
        }
    }

    bool ready() const { return window_ != nullptr; }
    QQuickWindow* window() const { return window_; }
    AgentSession* chat() const { return qobject_cast<AgentSession*>(column_->current()); }
    bool settled() const {
        AgentSession* shown = chat();
        return shown != nullptr && shown->status() == AgentSession::Status::ready && shown->historyLoaded() &&
               !shown->loadingHistory() && !shown->reading();
    }
    bool idle() const { return !chat()->busy() && !chat()->starting(); }

    // Types `text` into the composer and sends it with Return, as a user does; waits until the
    // chat answered it itself, or until the turn it started has ended.
    bool type(const std::string& text) {
        QQuickItem* field = korvanta::test::findItem(window_, "composerText");
        if (field == nullptr || !waitUntil([&] { return idle() && chat()->canSend(); }, 30000)) {
            fail("the composer does not take \"" + text + "\"");
            return false;
        }
        const std::size_t before = chat()->rows().size();
        korvanta::test::clickItem(window_, field);
        for (const char letter : text) {
            QTest::keyClick(window_, letter);
        }
        QTest::keyClick(window_, Qt::Key_Return);
        if (text.front() == '/') {
            const bool answered = waitUntil([&] {
                const auto& rows = chat()->rows();
                return rows.size() == before + 2 && rows.back().kind.as<AgentRow::Kind::Notice>() != nullptr;
            }, 10000);
            if (!answered || chat()->busy() || chat()->starting()) {
                fail(text + " was not answered in the chat");
                dump(*chat());
            }
            return answered;
        }
        const bool ended = waitUntil([&] { return chat()->rows().size() > before && idle(); }, 120000);
        if (!ended) {
            fail("the turn of \"" + text + "\" did not end");
            dump(*chat());
        }
        return ended;
    }

    // Opens the chat's session menu and picks `title`, or with `inSessions` the first session of
    // its Sessions submenu.
    bool menu(const QString& title, bool inSessions) {
        QQuickItem* button = korvanta::test::findItem(window_, "sessionMenuButton");
        QObject* menu = window_->findChild<QObject*>(QStringLiteral("chatSessionMenu"));
        if (button == nullptr || menu == nullptr) {
            fail("the chat's session menu is missing");
            return false;
        }
        korvanta::test::clickItem(window_, button);
        // Opened, the menu lists the chat's sessions again and is filled afresh once they are in.
        if (!waitUntil([&] { return menu->property("opened").toBool(); }, 10000)) {
            fail("the session menu did not open");
            return false;
        }
        // As a user reads it: by then the list is in.
        korvanta::test::pump(1500);
        QQuickItem* entry = korvanta::test::menuEntry(menu, inSessions ? QStringLiteral("Sessions") : title);
        if (entry == nullptr) {
            fail("the session menu shows no " + title.toStdString());
            return false;
        }
        if (!inSessions) {
            korvanta::test::clickItem(window_, entry);
            if (!waitUntil([&] { return !menu->property("visible").toBool(); }, 5000)) {
                fail("the session menu stayed open after " + title.toStdString());
                return false;
            }
            return true;
        }
        // The menu is filled afresh once the chat has listed its sessions again: its entries are
        // looked up anew each time.
        const auto sessions = [&]() -> QObject* {
            QQuickItem* opener = korvanta::test::menuEntry(menu, QStringLiteral("Sessions"));
            return opener != nullptr ? opener->property("subMenu").value<QObject*>() : nullptr;
        };
        const auto firstSession = [&]() -> QQuickItem* {
            QObject* sub = sessions();
            const int count = sub != nullptr ? sub->property("count").toInt() : 0;
            for (int i = 0; i < count; ++i) {
                QQuickItem* item = nullptr;
                QMetaObject::invokeMethod(sub, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
                if (item != nullptr && item->isEnabled() &&
                    item->property("text").toString() != QStringLiteral("No Sessions Yet")) {
                    return item;
                }
            }
            return nullptr;
        };
        const bool opened = waitUntil([&] {
            QQuickItem* opener = korvanta::test::menuEntry(menu, QStringLiteral("Sessions"));
            if (opener != nullptr) {
                QTest::mouseMove(window_, korvanta::test::centreOf(opener));
            }
            QObject* sub = sessions();
            return sub != nullptr && sub->property("opened").toBool() && firstSession() != nullptr;
        }, 10000);
        QQuickItem* row = opened ? firstSession() : nullptr;
        if (row == nullptr) {
            fail("the Sessions submenu did not open with a session to pick");
            return false;
        }
        const QPoint at = korvanta::test::centreOf(row);
        QTest::mouseMove(window_, at);
        QPointer<QObject> picked(menu);
        korvanta::test::clickItem(window_, row);
        // The pane may make its header afresh for the session: the menu then goes with it.
        const auto open = [&] {
            QObject* shown = window_->findChild<QObject*>(QStringLiteral("chatSessionMenu"));
            return (picked && picked->property("visible").toBool()) || (shown && shown->property("visible").toBool());
        };
        if (!waitUntil([&] { return !open(); }, 5000)) {
            fail("the session menu stayed open after a session was picked");
            return false;
        }
        // The pointer leaves the window's content, so that no tooltip covers the grab.
        QTest::mouseMove(window_, QPoint(window_->width() - 2, window_->height() - 2));
        return true;
    }

private:
    std::unique_ptr<korvanta::test::WindowHarness> harness_;
    korvanta::app::ProjectModel* project_ = nullptr;
    QQuickWindow* window_ = nullptr;
    korvanta::app::ChatColumn* column_ = nullptr;
};

// The chat shows `expected`, else a failure naming `when`.
void expectShown(const Launch& launch, const std::vector<std::string>& expected, const std::string& when) {
    const auto shown = exchanges(*launch.chat());
    if (shown != expected) {
        fail(when + ": the chat shows" + joined(shown) + "\n  where it should show" + joined(expected));
    }
}

int claude(const fs::path& program) {
    korvanta::test::TempDir dir;
    korvanta::test::MessagesStandIn model({korvanta::test::MessagesStandIn::Reply::says("A sun, drawn."),
                                           korvanta::test::MessagesStandIn::Reply::says("A moon, added.")});
    AgentGrabProgram::wrapper(dir.path() / "bin/claude",
            "export ANTHROPIC_BASE_URL='" + model.baseURL() +
                "' ANTHROPIC_API_KEY=sk-ant-korvanta-lane-0000 DISABLE_AUTOUPDATER=1 "
                "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1 PATH=/usr/bin:/bin\n",
            program);
    fs::path folder;
    std::string set;
    {
        korvanta::test::WindowHarness maker(dir.path());
        folder = maker.makeProject("Sunrise", {"sun", "moon"});
    }
    set = korvanta::ProjectStore(folder).readSets().front().id;

    std::vector<std::string> expected;
    const auto answered = [&](const std::string& command) {
        expected.push_back(command + ": answered");
    };
    {
        Launch first(dir.path(), folder, set);
        if (!first.ready()) {
            return 1;
        }
        for (const char* command : {"/login", "/model", "/compact"}) {
            first.type(command);
            answered(command);
        }
        expectShown(first, expected, "before the first turn");
        if (!model.requests().empty()) {
            fail("the model service was asked before any turn");
        }
    }
    {
        Launch second(dir.path(), folder, set);
        if (!second.ready()) {
            return 1;
        }
        expectShown(second, expected, "started again before any turn");
        grab(second.window(), "local-answers-before-the-first-turn");
        for (const char* command : {"/status", "/cost", "/clear"}) {
            second.type(command);
            answered(command);
        }
        second.type("Draw a sun");
        expected.insert(expected.end(), {"> Draw a sun", "reply"});
        const std::size_t asked = model.turns().size();
        for (const char* command : {"/doctor", "/review"}) {
            second.type(command);
            answered(command);
        }
        korvanta::test::pump(1500);
        if (model.turns().size() != asked) {
            fail("/doctor or /review started a model turn");
        }
        grab(second.window(), "local-answers-doctor-review");
        second.type("Add a moon");
        expected.insert(expected.end(), {"> Add a moon", "reply"});
        // The next turn's request carries the whole conversation: the chat's answers are not in it.
        for (const auto& body : model.turns()) {
            const std::string conversation = korvanta::test::MessagesStandIn::conversationText(body);
            for (const char* command : {"/login", "/model", "/doctor", "/review", "/status"}) {
                if (conversation.find(command) != std::string::npos) {
                    fail(std::string(command) + " reached the model");
                }
            }
        }
        second.type("/status");
        answered("/status");
        expectShown(second, expected, "live");

        if (second.menu(QStringLiteral("New Session"), false) &&
            !waitUntil([&] { return second.chat()->rows().empty() && !second.chat()->sessionID(); }, 10000)) {
            fail("New Session did not begin a fresh conversation");
        }
        if (second.menu(QStringLiteral("Sessions"), true) &&
            !waitUntil([&] { return second.chat()->sessionID() && second.settled() && !second.chat()->rows().empty(); },
                       30000)) {
            fail("the session did not open again");
        }
        expectShown(second, expected, "opened again from the session menu");
        grab(second.window(), "local-answers-reopened");
    }
    {
        Launch third(dir.path(), folder, set);
        if (!third.ready()) {
            return 1;
        }
        expectShown(third, expected, "started again with the session");
        grab(third.window(), "local-answers-restarted");
        // Read from its start: the first answers stand before the first turn.
        if (scrollToStart(third.window())) {
            grab(third.window(), "local-answers-restarted-start");
        }
    }
    return run.failures == 0 ? 0 : 1;
}

int codex(const fs::path& program) {
    korvanta::test::TempDir dir;
    korvanta::test::ResponsesStandIn model;
    model.script({korvanta::test::ResponsesStandIn::Step::text("A sun, drawn.")});
    // Codex makes helper links in its home and refuses to under the system's temporary folder.
    const fs::path home = fs::path(KORVANTA_TEST_OUTPUT_DIR) / "real-codex" / korvanta::UUID::make();
    model.writeCodexHome(home);
    AgentGrabProgram::wrapper(dir.path() / "bin/codex", "export CODEX_HOME='" + home.string() + "' PATH=/usr/bin:/bin\n", program);
    fs::path folder;
    {
        korvanta::test::WindowHarness maker(dir.path());
        folder = maker.makeProject("Sunrise", {"sun", "moon"});
    }
    const std::string set = korvanta::ProjectStore(folder).readSets().front().id;
    // The user's agent, as the options' agent chip keeps it.
    QSettings(QStringLiteral("Korvanta"), QStringLiteral("Korvanta"))
        .setValue(QString::fromUtf8(korvanta::app::PermissionStorage::harnessKey.data(),
                                    static_cast<qsizetype>(korvanta::app::PermissionStorage::harnessKey.size())),
                  QStringLiteral("codex"));
    int status = 1;
    {
        Launch launch(dir.path(), folder, set);
        if (launch.ready()) {
            if (launch.chat()->harness() != korvanta::agent::Harness::codex) {
                fail("the chat did not start with Codex");
            } else if (launch.type("Draw a sun")) {
                const std::size_t asked = model.requests();
                std::vector<std::string> expected{"> Draw a sun", "reply"};
                for (const char* command : {"/status", "/model", "/review", "/compact"}) {
                    launch.type(command);
                    expected.push_back(std::string(command) + ": answered");
                }
                korvanta::test::pump(1500);
                if (model.requests() != asked || model.received("/status")) {
                    fail("a command reached the model service");
                }
                expectShown(launch, expected, "Codex");
                grab(launch.window(), "codex-answers");
            }
            if (auto host = launch.chat()->host()) {
                host->terminate();
                waitUntil([&] { return !host->isRunning(); });
            }
            status = run.failures == 0 ? 0 : 1;
        }
    }
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // The application's settings, support folder and notes live in this run's own folders.
    korvanta::test::TempDir own;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((own.path() / "config").string()));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((own.path() / "data").string()));
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
    if (argc < 3 || (std::string(argv[2]) != "--claude" && std::string(argv[2]) != "--codex")) {
        std::fprintf(stderr, "usage: local_answers_grab OUTPUT_FOLDER --claude|--codex\n");
        return 2;
    }
    run.output = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(run.output);
    korvanta::app::Look::prepare();
    korvanta::app::WindowTypes::registerTypes();
    const bool isClaude = std::string(argv[2]) == "--claude";
    const auto program = AgentGrabProgram::pinnedAgent(isClaude ? "claude" : "codex");
    if (!program) {
        std::fprintf(stderr, "The pinned %s is missing: run scripts/setup (it installs it into build/agents), or "
                             "point KORVANTA_AGENTS_DIR at a folder where it is installed.\n",
                     isClaude ? "claude" : "codex");
        return 1;
    }
    return isClaude ? claude(*program) : codex(*program);
}
