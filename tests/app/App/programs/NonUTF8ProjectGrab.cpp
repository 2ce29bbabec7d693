// A project folder whose name is not UTF-8 (the bytes "Sunrise-\xff\xfe"), through the real main
// window on a real X server with the real claude (the pinned one of build/agents, or
// $KORVANTA_AGENTS_DIR) against a loopback stand-in of its model service, driven by synthesised
// keys and clicks:
//
// - The pinned claude itself cannot work in such a folder (it reads its working folder as UTF-8
//   and finds no folder of that name): checked first, so that the day it can, this says so.
// - Opened from the folder chooser, the folder is the project, by its bytes. Its chat takes a
//   message; while the turn is on its way (its skill text held back), Ctrl+Q shows the quit
//   warning. Then the chat says at once, in its own words, why the agent cannot start there, and
//   nothing reaches the model service. A folder of plain name runs its turn with the same claude.
// - Started again, the application keeps the folder in the recent projects by its bytes: the
//   project switcher lists it and opens it, the folder chooser's place for it goes there, and a
//   third start opens it as the last project.
//
// Grabs land in the folder named on the command line (not-utf8-*.png). Fails when a step does
// not do what it should.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <unistd.h>

#include "MessagesStandIn.hpp"
#include "TestSupport.hpp"
#include "app/App/ChatColumn.hpp"
#include "app/App/FolderBrowser.hpp"
#include "app/App/WindowTypes.hpp"
#include "app/Base/LocalFileUrl.hpp"
#include "app/Base/PathText.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/Look/Look.hpp"
#include "app/Project/ProjectModel.hpp"
#include "app/Project/RecentProjects.hpp"
#include "tests/app/Support/AgentGrabProgram.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/WindowHarness.hpp"

Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_AppPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_RowsPlugin)

namespace {

namespace fs = std::filesystem;
using korvanta::app::AgentRow;
using korvanta::app::AgentSession;
using korvanta::test::waitUntil;

// The folder's name as the file system keeps it, and as it reads as text.
const std::string oddName = "Sunrise-\xff\xfe";
const QString oddShown = QString::fromStdString(oddName); // "Sunrise-\uFFFD\uFFFD"

korvanta::test::AgentGrabProgram run;

void fail(const std::string& what) { run.fail(what); }
void grab(QQuickWindow* window, const char* name) { run.grab(window, name); }

std::string rowsOf(const AgentSession& chat) {
    std::string text;
    for (const AgentRow& row : chat.rows()) {
        if (const auto* notice = row.kind.as<AgentRow::Kind::Notice>()) {
            text += "\n  notice: " + notice->text + " | " + notice->detail.value_or("");
        } else if (const auto* user = row.kind.as<AgentRow::Kind::User>()) {
            text += "\n  user: " + user->text;
        } else if (const auto* reply = row.kind.as<AgentRow::Kind::Text>()) {
            text += "\n  text: " + reply->text;
        }
    }
    return text;
}

// The design skill of the chats, held back until `release`: a turn stays on its way meanwhile,
// as it does while the tool renders the skill on a busy machine.
struct SkillGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;

    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        changed.notify_all();
    }
};

class GatedTools final : public korvanta::app::ToolsPart {
public:
    explicit GatedTools(std::shared_ptr<SkillGate> gate) : gate_(std::move(gate)) {}
    void setReport(std::function<void(const std::string&)>) override {}
    void start() override {}
    std::optional<std::string> toolPath() const override { return "/opt/korvanta/bin/korvanta"; }
    std::optional<std::string> version() const override { return "0.8.9"; }
    korvanta::app::LoadedSkill loadSkill() override {
        std::unique_lock lock(gate_->mutex);
        gate_->changed.wait_for(lock, std::chrono::seconds(120), [&] { return gate_->open; });
        return korvanta::app::LoadedSkill{korvanta::app::PromptText{"Adaptive", "Design with care."}};
    }

private:
    std::shared_ptr<SkillGate> gate_;
};

// One start of the application over the same folders (its settings file among them).
class Launch {
public:
    Launch(const fs::path& dir, std::shared_ptr<SkillGate> gate) {
        harness_ = std::make_unique<korvanta::test::WindowHarness>(dir, [gate](korvanta::app::AppModel::Options& options) {
            options.tools = [gate] { return std::make_unique<GatedTools>(gate); };
        });
        harness_->warnAtQuit();
        harness_->model().openInitialProject();
        window_ = harness_->openWindow();
        if (window_ == nullptr || !waitUntil([&] { return window_->isExposed(); })) {
            fail("the window did not show");
            window_ = nullptr;
            return;
        }
        window_->requestActivate();
        if (!QTest::qWaitForWindowActive(window_, korvanta::test::windowWait)) {
            fail("the window did not become active");
        }
    }

    bool ready() const { return window_ != nullptr; }
    QQuickWindow* window() const { return window_; }
    korvanta::app::AppModel& model() const { return harness_->model(); }
    korvanta::app::ProjectModel* project() const { return harness_->model().project(); }
    QQuickItem* item(const char* name) const { return korvanta::test::findItem(window_, name); }
    fs::path root() const { return project() != nullptr ? project()->root() : fs::path(); }

    // Waits for the project at `folder` to be open and shown.
    bool shows(const fs::path& folder) const {
        return waitUntil([&] { return project() != nullptr && root() == folder && project()->loaded(); }, 20000);
    }

    // The chat of the project's first set, on screen, once it has found its agent.
    AgentSession* chat() {
        auto* column = window_->findChild<korvanta::app::ChatColumn*>();
        if (column == nullptr || project() == nullptr) {
            return nullptr;
        }
        project()->show(korvanta::app::Route::ofSet(korvanta::ProjectStore(root()).readSets().front().id));
        AgentSession* shown = nullptr;
        waitUntil([&] {
            shown = qobject_cast<AgentSession*>(column->current());
            return shown != nullptr && shown->status() == AgentSession::Status::ready && shown->historyLoaded() &&
                   !shown->loadingHistory() && !shown->reading();
        }, 60000);
        return shown;
    }

    // Types into the composer and sends with Return, as a user does.
    bool send(AgentSession& chat, const std::string& text) {
        QQuickItem* field = item("composerText");
        if (field == nullptr || !waitUntil([&] { return chat.canSend(); }, 30000)) {
            fail("the composer does not take \"" + text + "\"");
            return false;
        }
        korvanta::test::clickItem(window_, field);
        for (const char letter : text) {
            QTest::keyClick(window_, letter);
        }
        QTest::keyClick(window_, Qt::Key_Return);
        return true;
    }

    // Types text one key a character (the chooser's fields).
    void type(const QString& text) {
        for (QChar c : text) {
            const int code = c.unicode() < 128 ? c.toUpper().unicode() : int(Qt::Key_unknown);
            QTest::sendKeyEvent(QTest::Click, window_, static_cast<Qt::Key>(code), QString(c), Qt::NoModifier);
        }
    }

    // Ctrl+O: the folder chooser, once its folder is listed.
    korvanta::app::FolderBrowser* openChooser() {
        QTest::keyClick(window_, Qt::Key_O, Qt::ControlModifier);
        korvanta::app::FolderBrowser* browser = nullptr;
        const bool open = waitUntil([&] {
            QObject* dialog = window_->findChild<QObject*>(QStringLiteral("folderDialog"));
            browser = window_->findChild<korvanta::app::FolderBrowser*>(QStringLiteral("folderBrowser"));
            return dialog != nullptr && dialog->property("opened").toBool() && browser != nullptr &&
                   !browser->loading();
        });
        if (!open) {
            fail("Ctrl+O did not open the folder chooser");
            return nullptr;
        }
        return browser;
    }

    // The visible item named `objectName` whose `property` reads `text`.
    QQuickItem* shownItem(const char* objectName, const char* property, const QString& text) const {
        QQuickItem* found = nullptr;
        waitUntil([&] {
            for (QQuickItem* each : korvanta::test::findItems(window_->contentItem(), QString::fromLatin1(objectName))) {
                if (korvanta::test::showing(each) && each->property(property).toString() == text) {
                    found = each;
                    return true;
                }
            }
            return false;
        }, 10000);
        return found;
    }

private:
    std::unique_ptr<korvanta::test::WindowHarness> harness_;
    QQuickWindow* window_ = nullptr;
};

// The pinned claude, started by hand in the folder: whether it still refuses it.
void peerRefusesTheFolder(const fs::path& dir, const fs::path& claude, const fs::path& folder,
                          const korvanta::test::MessagesStandIn& model) {
    const fs::path said = dir / "claude-by-hand.txt";
    const std::string command = "cd '" + folder.string() + "' && HOME='" + (dir / "by-hand-home").string() +
                                "' ANTHROPIC_BASE_URL='" + model.baseURL() +
                                "' ANTHROPIC_API_KEY=sk-ant-korvanta-lane-0000 DISABLE_AUTOUPDATER=1 "
                                "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1 '" +
                                claude.string() + "' -p 'Draw a sun' > '" + said.string() + "' 2>&1";
    fs::create_directories(dir / "by-hand-home");
    const int status = std::system(command.c_str());
    const std::string text = korvanta::test::readFile(said);
    if (status == 0 || text.find("working directory") == std::string::npos) {
        fail("the pinned claude now works in a folder whose path is not UTF-8 (status " + std::to_string(status) +
             ", it said: " + text + "): the chat's refusal (AgentSlot::workingFolderProblem) can go for it");
    }
    if (!model.requests().empty()) {
        fail("the pinned claude reached the model service from a folder whose path is not UTF-8");
    }
}

int runWith(const fs::path& claude) {
    korvanta::test::TempDir dir;
    // The chooser starts at home; the projects live in ~/Projects.
    const fs::path home = dir.path() / "home";
    qputenv("HOME", QByteArray::fromStdString(home.string()));
    korvanta::test::MessagesStandIn model({korvanta::test::MessagesStandIn::Reply::says("A sun, drawn.")});
    korvanta::test::AgentGrabProgram::wrapper(dir.path() / "bin/claude",
                                              "export ANTHROPIC_BASE_URL='" + model.baseURL() +
                                                  "' ANTHROPIC_API_KEY=sk-ant-korvanta-lane-0000 DISABLE_AUTOUPDATER=1 "
                                                  "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1 PATH=/usr/bin:/bin\n",
                                              claude);
    fs::path odd;
    fs::path plain;
    {
        korvanta::test::WindowHarness maker(dir.path());
        odd = maker.makeProject("home/Projects/" + oddName, {"sun", "moon"});
        plain = maker.makeProject("home/Projects/Plain", {"cloud"});
    }
    peerRefusesTheFolder(dir.path(), claude, odd, model);

    auto gate = std::make_shared<SkillGate>();
    {
        Launch first(dir.path(), gate);
        if (!first.ready()) {
            return 1;
        }
        // Opened from the chooser: ~/Projects, its row (read as text it has U+FFFD for the bytes
        // of no letter, and says so), Open.
        if (first.openChooser() != nullptr) {
            QTest::keyClick(first.window(), Qt::Key_L, Qt::ControlModifier);
            first.type(QStringLiteral("~/Projects"));
            QTest::keyClick(first.window(), Qt::Key_Return);
            QQuickItem* row = first.shownItem("folderRow", "name", oddShown + QStringLiteral(" (invalid encoding)"));
            if (row == nullptr) {
                fail("the chooser does not list " + oddShown.toStdString());
                return 1;
            }
            korvanta::test::clickItem(first.window(), row);
            korvanta::test::clickItem(first.window(), first.item("folderOpen"));
        }
        if (!first.shows(odd)) {
            fail("the chooser did not open the folder by its bytes; open is " + first.root().string());
            return 1;
        }
        AgentSession* chat = first.chat();
        if (chat == nullptr) {
            fail("the project's chat did not find its agent");
            return 1;
        }
        // The turn is on its way while its skill text is held back: Ctrl+Q asks first.
        first.send(*chat, "Draw a sun");
        if (!waitUntil([&] { return chat->starting(); }, 5000)) {
            fail("the message did not start a turn");
        }
        QTest::keyClick(first.window(), Qt::Key_Q, Qt::ControlModifier);
        QObject* dialog = nullptr;
        const bool asked = waitUntil([&] {
            dialog = first.window()->findChild<QObject*>(QStringLiteral("quitDialog"));
            return dialog != nullptr && dialog->property("visible").toBool();
        }, 10000);
        if (!asked) {
            fail("Ctrl+Q during the turn quit without the warning");
        } else {
            QQuickItem* title = first.item("quitTitle");
            if (title == nullptr || title->property("text").toString() != QStringLiteral("1 chat is still working")) {
                fail("the quit warning reads \"" +
                     (title ? title->property("text").toString().toStdString() : std::string("nothing")) + "\"");
            }
            grab(first.window(), "not-utf8-quit-warning");
            QTest::keyClick(first.window(), Qt::Key_Escape);
            if (!waitUntil([&] { return !dialog->property("visible").toBool(); }, 5000)) {
                fail("Escape did not take the quit warning away");
            }
        }
        // The skill text arrives: the chat says why the agent cannot start in this folder, at once.
        gate->release();
        const bool refused = waitUntil([&] { return !chat->busy() && !chat->starting() && !chat->rows().empty(); }, 30000);
        const std::string rows = rowsOf(*chat);
        const std::string expected = "This folder's path isn't UTF-8 text, and Claude Code would read it as another "
                                     "folder or none. Rename the folder, then open it again.";
        if (!refused || rows.find("notice: Could not start Claude Code | " + expected) == std::string::npos) {
            fail("the chat did not say why Claude Code cannot start here:" + rows);
        }
        if (!model.requests().empty()) {
            fail("a request reached the model service from the folder whose path is not UTF-8");
        }
        if (first.model().quitWarning()) {
            fail("a quit warning stands after the turn ended");
        }
        QTest::mouseMove(first.window(), QPoint(first.window()->width() - 2, first.window()->height() - 2));
        grab(first.window(), "not-utf8-chat");

        // The plain folder, from the chooser's list: the same claude runs its turn there.
        if (auto* browser = first.openChooser()) {
            QTest::keyClick(first.window(), Qt::Key_L, Qt::ControlModifier);
            first.type(QString::fromStdString(plain.string()));
            QTest::keyClick(first.window(), Qt::Key_Return);
            waitUntil([&] { return browser->folderPath() == plain && !browser->loading(); });
            QTest::keyClick(first.window(), Qt::Key_Return);
        }
        if (!first.shows(plain)) {
            fail("the plain folder did not open");
            return 1;
        }
        AgentSession* plainChat = first.chat();
        if (plainChat == nullptr || !first.send(*plainChat, "Draw a cloud") ||
            !waitUntil([&] { return !plainChat->busy() && !plainChat->starting() &&
                                    rowsOf(*plainChat).find("text: A sun, drawn.") != std::string::npos; },
                       120000)) {
            fail("the plain folder's turn did not run:" + (plainChat ? rowsOf(*plainChat) : std::string()));
        }
        const std::vector<std::string> recents{plain.native(), odd.native()};
        if (first.model().recents().paths != recents) {
            fail("the recent projects are not the two folders by their bytes");
        }
    }

    {
        // The settings file keeps the folder's bytes (as its file URL) beside the plain path.
        QSettings settings(QString::fromStdString((dir.path() / "settings.ini").string()), QSettings::IniFormat);
        const QStringList stored = settings.value(korvanta::app::RecentProjects::key).toStringList();
        const QString url = korvanta::app::LocalFileUrl::of(odd).toString(QUrl::FullyEncoded);
        if (stored != QStringList{QString::fromStdString(plain.string()), url} || !url.endsWith("Sunrise-%FF%FE")) {
            fail("the stored recent projects read " + stored.join(", ").toStdString());
        }
    }

    {
        // Started again: the plain folder is the last project; the switcher lists the other.
        Launch second(dir.path(), gate);
        if (!second.ready() || !second.shows(plain)) {
            fail("the second start did not open the last project");
            return 1;
        }
        korvanta::test::clickItem(second.window(), second.item("projectButton"));
        QQuickItem* recent = second.shownItem("recentChoice", "text", oddShown);
        if (recent == nullptr) {
            fail("the project switcher does not list " + oddShown.toStdString());
        } else {
            QTest::mouseMove(second.window(), korvanta::test::centreOf(recent));
            grab(second.window(), "not-utf8-switcher");
            korvanta::test::clickItem(second.window(), recent);
            if (!second.shows(odd)) {
                fail("the switcher did not open the folder by its bytes; open is " + second.root().string());
            }
            if (second.model().error() || (second.project() != nullptr && second.project()->notice().has_value())) {
                fail("opening from the switcher said something");
            }
            QTest::mouseMove(second.window(), QPoint(second.window()->width() - 2, second.window()->height() - 2));
            grab(second.window(), "not-utf8-from-switcher");
        }
        // The chooser's place for it goes there, with no word of a folder that is gone.
        if (second.openChooser() != nullptr) {
            korvanta::test::clickItem(second.window(), second.shownItem("folderPlace", "name", QStringLiteral("Plain")));
            auto* browser = second.window()->findChild<korvanta::app::FolderBrowser*>(QStringLiteral("folderBrowser"));
            waitUntil([&] { return browser->folderPath() == plain && !browser->loading(); });
            QQuickItem* place = second.shownItem("folderPlace", "name", oddShown);
            if (place == nullptr) {
                fail("the chooser has no place for " + oddShown.toStdString());
            } else {
                korvanta::test::clickItem(second.window(), place);
                if (!waitUntil([&] { return browser->folderPath() == odd && !browser->loading(); }) ||
                    !browser->notice().isEmpty()) {
                    fail("the chooser's place did not go to the folder: " + browser->notice().toStdString());
                }
                QTest::mouseMove(second.window(), QPoint(second.window()->width() - 2, second.window()->height() - 2));
                grab(second.window(), "not-utf8-place");
            }
            QTest::keyClick(second.window(), Qt::Key_Escape);
        }
    }

    {
        // A third start opens it as the last project.
        Launch third(dir.path(), gate);
        if (!third.ready() || !third.shows(odd)) {
            fail("the third start did not open the folder as the last project");
        }
    }
    return run.failures == 0 ? 0 : 1;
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
    if (argc < 2) {
        std::fprintf(stderr, "usage: non_utf8_project_grab OUTPUT_FOLDER\n");
        return 2;
    }
    run.output = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(run.output);
    korvanta::app::Look::prepare();
    korvanta::app::WindowTypes::registerTypes();
    const auto claude = korvanta::test::AgentGrabProgram::pinnedAgent("claude");
    if (!claude) {
        std::fprintf(stderr, "The pinned claude is missing: run scripts/setup (it installs it into build/agents), or "
                             "point KORVANTA_AGENTS_DIR at a folder where it is installed.\n");
        return 1;
    }
    return runWith(*claude);
}
