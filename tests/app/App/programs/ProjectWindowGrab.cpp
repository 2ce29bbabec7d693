// Opens a small project in the real main window and grabs the window to the PNG named on the
// command line once the library shell shows: sidebar column, grid page and chat column, with a
// notice over the content column; then the chat pane of a set and an icon, its session menu and
// its options popover open. Fails when the window does not load or the grab is blank.
//
// With --states (and without the mock agent) it grabs the chat pane's states instead: an empty
// chat of a found Claude Code, then the same chat switched to a Codex too old to use. With
// --codex-stop it plays recorded Codex runs back into a chat: its warnings, which stay after the
// turn, then a Codex that stops with its reason.
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "TestSupport.hpp"
#include "app/App/ChatColumn.hpp"
#include "app/App/ToolsPart.hpp"
#include "app/App/WindowTypes.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/Look/Look.hpp"
#include "app/Look/WindowControls.hpp"
#include "app/Project/ProjectModel.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/WindowHarness.hpp"
#include "tests/app/Support/DrawnImage.hpp"

namespace {

// The located tool with its design skill at hand, for a chat that sends a turn.
class LocatedTools final : public korvanta::app::ToolsPart {
public:
    void setReport(std::function<void(const std::string&)>) override {}
    void start() override {}
    std::optional<std::string> toolPath() const override { return "/opt/korvanta/bin/korvanta"; }
    std::optional<std::string> version() const override { return "0.8.9"; }
    korvanta::app::LoadedSkill loadSkill() override {
        return korvanta::app::LoadedSkill{korvanta::app::PromptText{"Adaptive", "Design with care."}};
    }
};

} // namespace

Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_AppPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_RowsPlugin)

int main(int argc, char** argv) {
    // The chats keep the user's agent in the application's settings: a folder of the run's own,
    // never the real home's.
    korvanta::test::TempDir settingsHome;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(settingsHome.path().string()));
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: project_window_grab OUTPUT.png\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    korvanta::app::Look::prepare();
    korvanta::app::WindowTypes::registerTypes();

    bool states = false;
    bool codexStop = false;
    for (int i = 2; i < argc; ++i) {
        states = states || QString::fromLocal8Bit(argv[i]) == QStringLiteral("--states");
        codexStop = codexStop || QString::fromLocal8Bit(argv[i]) == QStringLiteral("--codex-stop");
    }
    const auto siblingPath = [&](const char* suffix) {
        return QFileInfo(output).absolutePath() + QStringLiteral("/") + QFileInfo(output).completeBaseName() +
               QLatin1String(suffix);
    };
    const auto grabTo = [&](QQuickWindow* window, const QString& path) {
        korvanta::test::pump(600);
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QImage image = window->grabWindow();
        if (image.isNull() || !image.save(path) || !korvanta::test::looksDrawn(image)) {
            std::fprintf(stderr, "could not grab %s\n", qPrintable(path));
            return false;
        }
        std::printf("grabbed %s\n", qPrintable(path));
        return true;
    };

    int status = 1;
    if (codexStop) {
        // Codex as recorded by scripts/record-agents, played back: a turn that brings its
        // warnings (a setting it ignores, its sandbox, a model it knows nothing about) and is
        // interrupted, then the end of the process with nothing but log records on its standard
        // error. Once the marker is there, the run of a Codex whose home is missing: its warning
        // of the links it could not make, then its error and a backtrace, exit 1.
        korvanta::test::TempDir dir;
        const std::filesystem::path recorded = korvanta::test::fixturePath("recorded/codex/warnings-reach-the-chat");
        const std::filesystem::path missingHome = korvanta::test::fixturePath("recorded/codex/a-missing-home-stops-with-its-reason");
        const std::filesystem::path marker = dir.path() / "home-gone";
        const std::string replay =
            "exec /usr/bin/python3 '" + (std::filesystem::path(KORVANTA_TEST_SOURCE_DIR) / "support/codex-replay.py").string() + "' ";
        korvanta::test::writeFile(dir.path() / "bin/claude", "#!/bin/sh\necho '2.1.0 (Claude Code)'\n");
        korvanta::test::writeFile(
            dir.path() / "bin/codex",
            "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'codex-cli 0.177.3'; exit 0; fi\n"
            "if [ -e '" + marker.string() + "' ]; then " + replay + "'" + (missingHome / "stdout.jsonl").string() + "' '" +
                (missingHome / "stderr.txt").string() + "' 1 '{{CODEX_HOME}}=" + (dir.path() / "codex").string() + "'; fi\n" +
                replay + "'" + (recorded / "stdout.jsonl").string() + "' '" + (recorded / "stderr.txt").string() +
                "' 0 '{{TIME}}=2026-12-17T08:25:09.604368Z' '{{CODEX_HOME}}=" + (dir.path() / "codex").string() + "'\n");
        for (const char* tool : {"claude", "codex"}) {
            std::filesystem::permissions(dir.path() / "bin" / tool, std::filesystem::perms::owner_all);
        }
        korvanta::test::WindowHarness harness(dir.path(), [](korvanta::app::AppModel::Options& options) {
            options.tools = [] { return std::make_unique<LocatedTools>(); };
        });
        harness.model().open(harness.makeProject("Moonrise", {"moon", "tide"}));
        korvanta::app::ProjectModel* project = harness.model().project();
        QQuickWindow* window = project != nullptr ? harness.openWindow() : nullptr;
        if (window == nullptr || !korvanta::test::waitUntil([&] { return project->loaded() && window->isExposed(); })) {
            std::fprintf(stderr, "the window did not show the project\n");
            return 1;
        }
        auto* column = window->findChild<korvanta::app::ChatColumn*>();
        if (column == nullptr || project->sets().empty()) {
            std::fprintf(stderr, "the chat column is missing\n");
            return 1;
        }
        project->show(korvanta::app::Route::ofSet(project->sets().front().id));
        using Status = korvanta::app::AgentSession::Status;
        const auto chat = [&] { return qobject_cast<korvanta::app::AgentSession*>(column->current()); };
        if (!korvanta::test::waitUntil([&] { return chat() && chat()->status() == Status::ready; })) {
            std::fprintf(stderr, "the set's chat did not find its agent (status %d)\n",
                         chat() != nullptr ? static_cast<int>(chat()->status()) : -1);
            return 1;
        }
        // The agent is picked once the chat has read what it holds (an empty chat).
        korvanta::test::waitUntil([&] { return !chat()->agentLocked(); });
        chat()->pickHarness(korvanta::agent::Harness::codex);
        if (!korvanta::test::waitUntil([&] { return chat()->status() == Status::ready && chat()->harness() == korvanta::agent::Harness::codex; })) {
            std::fprintf(stderr, "the chat did not find its Codex (status %d, %s)\n", static_cast<int>(chat()->status()),
                         chat()->outdated().value_or("").c_str());
            return 1;
        }
        chat()->send("Draw a sun", {}, {});
        const auto notice = [&](const std::string& start) {
            for (const auto& row : chat()->rows()) {
                if (const auto* shown = row.kind.as<korvanta::app::AgentRow::Kind::Notice>();
                    shown != nullptr && shown->text.rfind(start, 0) == 0) {
                    return true;
                }
            }
            return false;
        };
        const auto notices = [&] {
            std::string out;
            for (const auto& row : chat()->rows()) {
                if (const auto* shown = row.kind.as<korvanta::app::AgentRow::Kind::Notice>()) {
                    out += "  notice: " + shown->text + " | " + shown->detail.value_or("") + "\n";
                }
            }
            return out;
        };
        const auto warned = [&] {
            return notice("Codex is ignoring 1 unrecognized configuration setting") &&
                   notice("Codex could not find bubblewrap on PATH") && notice("Model metadata for `gpt-5` not found");
        };
        // The recorded turn waits for its interrupt: its warnings show meanwhile.
        if (!korvanta::test::waitUntil(warned, 30000) || !grabTo(window, siblingPath("-codex-warning.png"))) {
            std::fprintf(stderr, "the played-back Codex's warnings did not show\n%s", notices().c_str());
            return 1;
        }
        if (chat()->host() != nullptr) {
            chat()->host()->interrupt();
        }
        if (!korvanta::test::waitUntil([&] { return notice("Codex stopped (exit 0)"); }, 30000)) {
            std::fprintf(stderr, "the played-back Codex did not stop\n%s", notices().c_str());
            return 1;
        }
        // The turn is over and Codex has gone: its warnings are still there to read.
        if (!warned() || !grabTo(window, siblingPath("-codex-warnings-stay.png"))) {
            std::fprintf(stderr, "the warnings went with the turn\n%s", notices().c_str());
            return 1;
        }
        korvanta::test::writeFile(marker, "");
        chat()->send("Try again", {}, {});
        if (!korvanta::test::waitUntil([&] { return notice("Codex stopped (exit 1)"); }, 30000)) {
            std::fprintf(stderr, "the Codex without its home did not stop\n%s", notices().c_str());
            return 1;
        }
        const korvanta::app::AgentRow::Kind::Notice* stop = nullptr;
        for (const auto& row : chat()->rows()) {
            if (const auto* shown = row.kind.as<korvanta::app::AgentRow::Kind::Notice>();
                shown != nullptr && shown->text == "Codex stopped (exit 1)") {
                stop = shown;
            }
        }
        const std::string reason = "Error: CODEX_HOME points to \"" + (dir.path() / "codex" / "missing").string() + "\"";
        if (stop == nullptr || !stop->detail || stop->detail->rfind(reason, 0) != 0 ||
            !notice("WARNING: proceeding, even though we could not create PATH aliases")) {
            std::fprintf(stderr, "the stop does not lead with its reason, or the warning is missing\n%s", notices().c_str());
            return 1;
        }
        return grabTo(window, siblingPath("-codex-stop.png")) ? 0 : 1;
    }
    if (states) {
        korvanta::test::TempDir dir;
        // The agent tools the window's shell finds (in place before the harness looks them up):
        // a Claude Code, and a Codex older than the oldest one the chat can drive.
        korvanta::test::writeFile(dir.path() / "bin/claude", "#!/bin/sh\necho '2.1.0 (Claude Code)'\n");
        korvanta::test::writeFile(dir.path() / "bin/codex", "#!/bin/sh\necho 'codex-cli 0.98.0'\n");
        for (const char* tool : {"claude", "codex"}) {
            std::filesystem::permissions(dir.path() / "bin" / tool, std::filesystem::perms::owner_all);
        }
        korvanta::test::WindowHarness harness(dir.path());
        harness.model().open(harness.makeProject("Moonrise", {"moon", "tide"}));
        korvanta::app::ProjectModel* project = harness.model().project();
        QQuickWindow* window = project != nullptr ? harness.openWindow() : nullptr;
        if (window == nullptr || !korvanta::test::waitUntil([&] { return project->loaded() && window->isExposed(); })) {
            std::fprintf(stderr, "the window did not show the project\n");
            return 1;
        }
        auto* column = window->findChild<korvanta::app::ChatColumn*>();
        if (column == nullptr || project->sets().empty()) {
            std::fprintf(stderr, "the chat column is missing\n");
            return 1;
        }
        project->show(korvanta::app::Route::ofSet(project->sets().front().id));
        using Status = korvanta::app::AgentSession::Status;
        const auto chat = [&] { return qobject_cast<korvanta::app::AgentSession*>(column->current()); };
        if (!korvanta::test::waitUntil([&] { return chat() && chat()->status() == Status::ready; })) {
            std::fprintf(stderr, "the set's chat did not find its Claude Code (%s, status %d)\n",
                         chat() ? "a chat" : "no chat", chat() ? static_cast<int>(chat()->status()) : -1);
            return 1;
        }
        if (!grabTo(window, siblingPath("-empty.png"))) {
            return 1;
        }
        // The options popover's agent chip, as a user picks it.
        chat()->pickHarness(korvanta::agent::Harness::codex);
        if (!korvanta::test::waitUntil([&] { return chat()->status() == Status::notInstalled; }) ||
            chat()->outdated() != std::optional<std::string>("0.98.0")) {
            std::fprintf(stderr, "the chat did not find its Codex too old\n");
            return 1;
        }
        return grabTo(window, siblingPath("-codex-update.png")) ? 0 : 1;
    }
    {
        korvanta::test::TempDir dir;
        korvanta::test::WindowHarness harness(dir.path());
        harness.model().open(harness.makeProject("Sunrise", {"sun", "moon", "star", "cloud"}));
        korvanta::app::ProjectModel* project = harness.model().project();
        if (project == nullptr) {
            std::fprintf(stderr, "the fixture project did not open: %s\n", qPrintable(harness.model().property("error").toString()));
            return 1;
        }
        QQuickWindow* window = harness.openWindow();
        if (window == nullptr) {
            std::fprintf(stderr, "the main window did not load\n");
            return 1;
        }
        const bool shown = korvanta::test::waitUntil([&] {
            return project->loaded() && window->findChild<QQuickItem*>("gridPage") != nullptr && window->isExposed();
        });
        if (!shown) {
            std::fprintf(stderr, "the library shell did not show\n");
            return 1;
        }
        project->show(std::string("Rendered 4 icons of the Sunrise set."));
        // Let the notice fade in and a few frames land.
        korvanta::test::pump(600);
        const QImage image = window->grabWindow();
        QDir().mkpath(QFileInfo(output).absolutePath());
        if (image.isNull()) {
            std::fprintf(stderr, "the window gave no grab\n");
        } else if (!image.save(output)) {
            std::fprintf(stderr, "could not write the grab to %s\n", qPrintable(output));
        } else if (!korvanta::test::looksDrawn(image)) {
            std::fprintf(stderr, "the window's grab is blank\n");
        } else {
            std::printf("project window grabbed to %s (%dx%d)\n", qPrintable(output), image.width(), image.height());
            status = 0;
        }
        // Then with the window menu open, beside the first grab.
        if (status == 0) {
            status = 1;
            QObject* button = window->findChild<QObject*>(QStringLiteral("menuButton"));
            if (button != nullptr) {
                QMetaObject::invokeMethod(button, "activated");
            }
            QObject* menu = window->findChild<QObject*>(QStringLiteral("rootMenu"));
            if (button == nullptr || menu == nullptr) {
                std::fprintf(stderr, "the window menu is missing\n");
            } else {
                korvanta::test::pump(400);
                const QString menuOutput = QFileInfo(output).absolutePath() + QStringLiteral("/") +
                                           QFileInfo(output).completeBaseName() + QStringLiteral("-menu.png");
                const QImage opened = window->grabWindow();
                if (!menu->property("opened").toBool()) {
                    std::fprintf(stderr, "the window menu did not open\n");
                } else if (opened.isNull() || !opened.save(menuOutput)) {
                    std::fprintf(stderr, "could not write the menu grab to %s\n", qPrintable(menuOutput));
                } else {
                    std::printf("window menu grabbed to %s\n", qPrintable(menuOutput));
                    status = 0;
                }
            }
        }
        // The chat pane of the set's page, then of an icon's, and back: going back to the set
        // builds no transcript again.
        if (status == 0) {
            status = 1;
            auto* column = window->findChild<korvanta::app::ChatColumn*>();
            if (column == nullptr || project->sets().empty()) {
                std::fprintf(stderr, "the chat column is missing\n");
                return 1;
            }
            const std::string set = project->sets().front().id;
            if (QObject* menu = window->findChild<QObject*>(QStringLiteral("rootMenu"))) {
                QMetaObject::invokeMethod(menu, "close");
            }
            QSignalSpy built(column, &QAbstractItemModel::rowsInserted);
            const auto grab = [&](const char* suffix) {
                korvanta::test::pump(600);
                const QString path = QFileInfo(output).absolutePath() + QStringLiteral("/") +
                                     QFileInfo(output).completeBaseName() + QLatin1String(suffix);
                const QImage image = window->grabWindow();
                if (image.isNull() || !image.save(path)) {
                    std::fprintf(stderr, "could not write %s\n", qPrintable(path));
                    return false;
                }
                std::printf("grabbed %s\n", qPrintable(path));
                return true;
            };
            project->show(korvanta::app::Route::ofSet(set));
            const bool setShown = grab("-chat.png");
            project->show(korvanta::app::Route::icon(set, "moon"));
            const bool iconShown = grab("-chat-icon.png");
            project->show(korvanta::app::Route::ofSet(set));
            korvanta::test::pump(200);
            if (!setShown || !iconShown) {
                return 1;
            }
            if (built.size() != 2 || column->rowCount() != 2) {
                std::fprintf(stderr, "switching set, icon, set built %lld transcripts (%d kept); two were wanted\n",
                             static_cast<long long>(built.size()), column->rowCount());
                return 1;
            }
            // The header's session menu, then the options popover over the composer.
            QObject* sessionButton = window->findChild<QObject*>(QStringLiteral("sessionMenuButton"));
            QObject* sessionMenu = window->findChild<QObject*>(QStringLiteral("chatSessionMenu"));
            QObject* optionsButton = window->findChild<QObject*>(QStringLiteral("optionsButton"));
            QObject* popover = window->findChild<QObject*>(QStringLiteral("composerPopover"));
            if (sessionButton == nullptr || sessionMenu == nullptr || optionsButton == nullptr || popover == nullptr) {
                std::fprintf(stderr, "the header's session menu or the options button is missing\n");
                return 1;
            }
            // A popup is opened once its entrance has run, which takes longer on a busy machine.
            auto opened = [](QObject* popup) {
                return korvanta::test::waitUntil([popup] { return popup->property("opened").toBool(); }, 10000);
            };
            QMetaObject::invokeMethod(sessionButton, "clicked");
            if (!opened(sessionMenu) || !grabTo(window, siblingPath("-chat-menu.png"))) {
                std::fprintf(stderr, "the session menu did not open\n");
                return 1;
            }
            QMetaObject::invokeMethod(sessionMenu, "close");
            korvanta::test::pump(300);
            QMetaObject::invokeMethod(optionsButton, "clicked");
            // The pointer rests away from the popover, so no chip's help covers it.
            QTest::mouseMove(window, QPoint(40, window->height() / 2));
            if (!opened(popover) || !grabTo(window, siblingPath("-chat-options.png"))) {
                std::fprintf(stderr, "the options popover did not open\n");
                return 1;
            }
            QMetaObject::invokeMethod(popover, "close");

            // The window buttons as the desktop lays them out: the right-hand default with the
            // sidebar hidden, then all three on the left (a GNOME "close,minimize,maximize:"),
            // with and without the sidebar; the top band's content keeps clear of them.
            using Controls = korvanta::app::WindowControls;
            project->setSidebarHidden(true);
            if (!grabTo(window, siblingPath("-buttons-right-no-sidebar.png"))) {
                return 1;
            }
            Controls::instance()->setLayout(
                {{Controls::Button::close, Controls::Button::minimize, Controls::Button::maximize}, {}});
            if (!grabTo(window, siblingPath("-buttons-left-no-sidebar.png"))) {
                return 1;
            }
            project->setSidebarHidden(false);
            if (!grabTo(window, siblingPath("-buttons-left.png"))) {
                return 1;
            }
            Controls::instance()->setLayout(Controls::fallback());
            status = 0;
        }
    }
    return status;
}
