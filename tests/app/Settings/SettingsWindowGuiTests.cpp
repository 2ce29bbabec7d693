// The settings window with the real application model, a tools model over a scripted korvanta
// in a temporary home, and the window registry that the application uses.
#include <gtest/gtest.h>

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "../Support/EventLoop.hpp"
#include "SettingsStandIn.hpp"
#include "agent/Keys/FileKeyStore.hpp"
#include "app/App/AppModel.hpp"
#include "app/App/LinkOpener.hpp"
#include "app/App/QuitFlow.hpp"
#include "app/App/Links.hpp"
#include "app/App/SettingsPane.hpp"
#include "app/App/Updater.hpp"
#include "app/App/WindowRegistry.hpp"
#include "app/Hosts/CLILocator.hpp"
#include "app/Hosts/LingeringHosts.hpp"
#include "app/Look/Look.hpp"
#include "app/Look/Theme.hpp"
#include "app/Settings/SettingsTypes.hpp"
#include "LoopbackServer.hpp"
#include "ToolRun.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/LeakCheckPause.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;
using test::waitUntil;

// The application model's view of a real tools model.
class StandInTools final : public ToolsPart {
public:
    // Owns the tools model and passes the application model's calls on to it, so the window under
    // test sees the same states a real search for korvanta goes through.
    explicit StandInTools(ToolsModel::Options options) : model_(std::move(options)) {}
    QObject* object() override { return &model_; }
    void setReport(std::function<void(const std::string&)> report) override { model_.report = std::move(report); }
    void start() override { model_.start(); }
    // Empty until the tools model has a ready korvanta, so callers have to cope with having no
    // path while the search runs or when it finds nothing.
    std::optional<std::string> toolPath() const override {
        auto ready = model_.readyTools();
        return ready ? std::optional(ready->copy.path) : std::nullopt;
    }
    std::optional<std::string> version() const override {
        auto ready = model_.readyTools();
        return ready ? std::optional(ready->version.description()) : std::nullopt;
    }

private:
    ToolsModel model_;
};

// Replaces the requirements part with one that does nothing, so no requirements check runs beside
// the settings tests.
class QuietRequirements final : public RequirementsPart {
public:
    void setHoldsLaunchSheet(bool) override {}
    void start() override {}
};

// Holds what the two windows need and ties their lifetimes together. A test first sets up the
// temporary home through `f`, then calls start(), then opens the settings window through the
// registry or the shortcut.
class SettingsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "login");
        test::writeFile(dir / "shell", "#!/bin/sh\nfor last; do :; done\nexec /bin/sh -c \"$last\"\n");
        // The script has to be executable to be started as a shell.
        fs::permissions(dir / "shell", fs::perms::owner_all);
        locator = std::make_unique<CLILocator>(
            CLILocator::Options{{{"SHELL", (dir / "shell").string()}, {"HOME", dir.path().string()}}, dir.path(), 10});
        // An ini file in the temporary home keeps the tests from reading or changing the user's
        // own settings.
        settings = std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()),
                                               QSettings::IniFormat);
    }

    // The windows go first because their QML holds plain pointers to the model and the links. The
    // model is then told to terminate before it is destroyed, and the lingering hosts, which it
    // was given a pointer to, are ended last.
    void TearDown() override {
        windows.reset();
        // The model is missing if a test ends before start(). The windows may already be gone, as
        // several tests reset them at their end; a second reset does nothing.
        if (model) {
            model->terminate();
            model.reset();
        }
        lingering.endAll();
    }

    // Valid only after start(), which creates the model.
    ToolsModel& tools() { return *qobject_cast<ToolsModel*>(model->tools().object()); }

    // The application model (its tools model starts looking at once) and the two windows.
    QQuickWindow* start(QObject* updater = nullptr) {
        // Builds everything in the order of its dependencies: the model, the link opener that asks
        // it for the tool version, the look and types of the engine, then the registry, whose
        // windows receive these objects as properties. Without an updater the windows get a null
        // pointer and have to manage without one.
        AppModel::Options options;
        options.environment = Environment{{"HOME", dir.path().string()}, {"XDG_DATA_HOME", (dir / "data").string()}};
        options.keyStore = agent::KeyStoreChoice{agent::KeyStoreChoice::Kind::file,
                                                 std::make_shared<agent::FileKeyStore>(dir / "data/keys.json")};
        options.locator = locator.get();
        options.lingering = &lingering;
        // f.options() copies the login environment when the model asks for its tools, so f.added
        // has to be filled before start().
        options.tools = [this] { return std::make_unique<StandInTools>(f.options()); };
        options.requirements = [](ToolsPart&, ImageModelChoiceModel&, QSettings&) {
            return std::make_unique<QuietRequirements>();
        };
        model = std::make_unique<AppModel>(*settings, std::move(options));
        model->start();
        // The version is looked up through the model when a link needs it, not fixed here, because
        // the tool is usually not found yet. Addresses are collected in `opened` instead of going
        // to a browser.
        links = std::make_unique<LinkOpener>([this] { return model->tools().version(); },
                                             [this](const QUrl& url) { opened.push_back(url); });
        Look::install(engine);
        SettingsTypes::install();
        windows = std::make_unique<WindowRegistry>(engine);
        windows->define("main", QUrl("qrc:/qt/qml/Korvanta/App/MainWindow.qml"),
                        {{"app", QVariant::fromValue<QObject*>(model.get())},
                         {"quitFlow", QVariant::fromValue<QObject*>(&quitFlow)},
                         {"registry", QVariant::fromValue<QObject*>(windows.get())},
                         {"updater", QVariant::fromValue<QObject*>(updater)}});
        windows->define("settings", QUrl("qrc:/qt/qml/Korvanta/App/SettingsWindow.qml"),
                        {{"app", QVariant::fromValue<QObject*>(model.get())},
                         {"registry", QVariant::fromValue<QObject*>(windows.get())},
                         {"links", QVariant::fromValue<QObject*>(links.get())},
                         {"updater", QVariant::fromValue<QObject*>(updater)}});
        // Connected before the first window opens, so a QML error in either window fails the test
        // with its text instead of just giving a null window.
        QObject::connect(windows.get(), &WindowRegistry::loadFailed,
                         [](const QString& id, const QString& errors) { ADD_FAILURE() << id.toStdString() << ": " << errors.toStdString(); });
        QQuickWindow* main = windows->open("main");
        // Non-fatal, because the function returns a value; callers check the pointer themselves
        // where they depend on it.
        EXPECT_NE(main, nullptr);
        return main;
    }

    // Opens the settings window and clicks "Check Now" on its General page once the updater can
    // check; returns the window.
    QQuickWindow* checkFromSettings(Updater& updater) {
        // Problems are recorded with ADD_FAILURE and answered with null, since fatal assertions
        // need a void function. Callers assert that the result is not null.
        QQuickWindow* window = windows->open("settings");
        if (window == nullptr) {
            ADD_FAILURE() << "no settings window";
            return nullptr;
        }
        window->requestActivate();
        // A real click needs the window to be active and the button enabled, and the button is
        // disabled until the updater can check.
        if (!QTest::qWaitForWindowActive(window, korvanta::test::windowWait) ||
            !waitUntil([&] { return updater.canCheck(); })) {
            ADD_FAILURE() << "the settings window was not active with an updater that can check";
            return nullptr;
        }
        test::clickItem(window, find(page(window), "checkNowButton"));
        return window;
    }

    // Ctrl+, in the main window; returns the settings window it shows.
    QQuickWindow* pressSettingsShortcut(QQuickWindow* main) {
        // Keys go to the active window, so the main window is activated first. The settings window
        // is looked up right after the key press, as the shortcut is handled during that call.
        main->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(main, korvanta::test::windowWait));
        QTest::keyClick(main, Qt::Key_Comma, Qt::ControlModifier);
        QQuickWindow* shown = windows->window("settings");
        EXPECT_NE(shown, nullptr);
        if (shown != nullptr) {
            EXPECT_TRUE(waitUntil([&] { return shown->isVisible(); }));
        }
        return shown;
    }

    // The item changes when another page is chosen, so a page, and anything found in it, has to be
    // fetched again after choose(). Null when there is no loader or it has loaded nothing.
    static QQuickItem* page(QQuickWindow* window) {
        auto* loader = window->findChild<QQuickItem*>("pageLoader");
        return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
    }
    // By object name, through object children and visual children (a Repeater's items have
    // no object parent).
    static QObject* search(QObject* in, const QString& name) {
        // Accepting null lets lookups be nested: a page that is missing gives a named failure from
        // find() instead of a crash.
        if (in == nullptr) {
            return nullptr;
        }
        // The object tree is tried first, as it also holds things that are not visual items.
        if (QObject* found = in->findChild<QObject*>(name)) {
            return found;
        }
        QQuickItem* item = qobject_cast<QQuickItem*>(in);
        if (auto* window = qobject_cast<QQuickWindow*>(in)) {
            // A window is not an item itself, so the visual search starts at its content item.
            item = window->contentItem();
        }
        // Depth first, checking a child before what is inside it, so with duplicate names the
        // first match in this order wins. Something that is neither window nor item has no visual
        // children and ends the search here.
        for (QQuickItem* child : item ? item->childItems() : QList<QQuickItem*>()) {
            if (child->objectName() == name) {
                return child;
            }
            if (QObject* found = search(child, name)) {
                return found;
            }
        }
        return nullptr;
    }
    // Fails the test by name but does not stop it, and returns null both when nothing has the name
    // and when the object is not a T. Use T = QObject where just a signal or property is needed.
    template <typename T = QQuickItem>
    static T* find(QObject* in, const char* name) {
        T* found = qobject_cast<T*>(search(in, QString::fromUtf8(name)));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static QString text(QObject* item) { return item ? item->property("text").toString() : QString(); }
    // Emits the row's signal directly, without pointer or focus, so it works before the window is
    // shown or active.
    static void choose(QQuickWindow* window, const char* pane) {
        QMetaObject::invokeMethod(find<QObject>(window, (std::string("paneRow-") + pane).c_str()), "activated");
    }
    // Looks inside the skill row because "detail" is a name that rows share; a search from the
    // page could return another row's text.
    static QString detailOf(QQuickWindow* window) {
        return find<QObject>(find<QObject>(page(window), "skillRow"), "detail")->property("text").toString();
    }
    // Hidden separators exist as items too, so they are found and then left out by their
    // visibility.
    static int shownSeparators(QQuickItem* in) {
        int shown = 0;
        for (QQuickItem* item : in->findChildren<QQuickItem*>("separator")) {
            shown += item->isVisible() ? 1 : 0;
        }
        return shown;
    }

    // Declared first, so it is in place before the other members are built and stays until they
    // are gone.
    test::LeakCheckPause leaks;
    test::SettingsStandIn f;
    // A reference into `f`, so it has to be declared after it.
    test::TempDir& dir = f.dir;
    std::unique_ptr<CLILocator> locator;
    // Declared before the model, which keeps a pointer to it and so must be destroyed first.
    LingeringHosts lingering;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<LinkOpener> links;
    std::vector<QUrl> opened;
    // Never has a warning to give, so closing and quitting ask nothing during the tests.
    QuitFlow quitFlow{[]() -> std::optional<QuitFlow::Warning> { return std::nullopt; }, false};
    // Declared before the registry so that the windows are destroyed while their engine still
    // exists.
    QQmlEngine engine;
    std::unique_ptr<WindowRegistry> windows;
};

const QString installing = QString::fromUtf8("Installing\u2026");

// Follows one install across page changes. The scripted tool holds it open until the gate file
// appears, which makes the state in between steady enough to check at leisure.
TEST_F(SettingsWindow, TheShortcutOpensTheLastPaneAndInstallRunsOnceAcrossPageChanges) {
    // A tool at 0.8.9 with a skill recorded at 0.0.1 gives the "Out of date" state that the row is
    // expected to show first.
    f.tool("0.8.9");
    f.skillRecordedAt("0.0.1");
    QQuickWindow* main = start();
    ASSERT_TRUE(waitUntil([&] { return tools().status().kind == ToolsModel::Status::Kind::ready; }));
    EXPECT_EQ(windows->window("settings"), nullptr) << "never opened at launch";

    QQuickWindow* window = pressSettingsShortcut(main);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), "settings");
    EXPECT_EQ(window->title(), "Settings");
    EXPECT_EQ(window->size(), QSize(720, 580));
    // Equal limits mean the window cannot be resized.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(std::string(SettingsPanes::rawValue(model->settingsPane())), "general") << "the first opening shows General";

    // The sidebar: the three pages in order, with their titles.
    auto* sidebar = find(window, "settingsSidebar");
    ASSERT_NE(sidebar, nullptr);
    EXPECT_EQ(sidebar->width(), 200);
    // Goes through the application's own list of panes, so a pane added there without a row in the
    // sidebar fails here.
    for (SettingsPane pane : SettingsPanes::allCases) {
        auto raw = std::string(SettingsPanes::rawValue(pane));
        auto* row = find(window, ("paneRow-" + raw).c_str());
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->property("title").toString().toStdString(), SettingsPanes::title(pane));
        EXPECT_EQ(row->property("symbol").toString().toStdString(), SettingsPanes::symbol(pane));
        EXPECT_EQ(row->property("tint").value<QColor>(), SettingsPanes::color(pane)) << raw;
        EXPECT_EQ(row->property("selected").toBool(), pane == SettingsPane::general) << raw;
    }

    // The skill row reads the state, then installs.
    ASSERT_TRUE(waitUntil([&] { return detailOf(window) == "Out of date for Claude Code."; }));
    // This button belongs to the current page and must not be used after choose(), which is why it
    // is looked up again on returning to General.
    auto* button = find(page(window), "installButton");
    EXPECT_EQ(text(button), "Install");
    QMetaObject::invokeMethod(button, "clicked");
    // Read without waiting: the row has to change within the click itself, so that there is no
    // moment in which a second click could land.
    EXPECT_EQ(text(button), installing);
    EXPECT_FALSE(button->isEnabled());
    // The run count comes from the calls the script recorded, so this shows that the tool was
    // really started, not just that the label changed.
    ASSERT_TRUE(waitUntil([&] { return f.installRuns() == 1; }));

    // Away to About and back: the install still runs and the new page shows it.
    choose(window, "about");
    // The choice is stored in the application model, not in the window, which is how it survives
    // the window being closed.
    EXPECT_EQ(std::string(SettingsPanes::rawValue(model->settingsPane())), "about");
    ASSERT_NE(find(page(window), "toolLine"), nullptr);
    EXPECT_EQ(text(find(page(window), "toolLine")), "korvanta command 0.8.9");
    choose(window, "general");
    button = find(page(window), "installButton");
    EXPECT_EQ(text(button), installing);
    EXPECT_FALSE(button->isEnabled());
    // Emitting the signal bypasses the disabled state that would stop a real click, so this checks
    // that a second request is turned down behind the button too. The count of 1 further down
    // depends on it.
    QMetaObject::invokeMethod(button, "clicked");

    // Lets the waiting script finish and record the skill as 0.8.9, the tool's own version.
    f.openGate();
    ASSERT_TRUE(waitUntil([&] { return text(find(page(window), "installButton")) == "Reinstall"; }));
    EXPECT_EQ(detailOf(window), "Installed for Claude Code.");
    EXPECT_TRUE(find(page(window), "installButton")->isEnabled());
    // Counted after the install has ended, so a second run started by the page change or the extra
    // click would have been seen.
    EXPECT_EQ(f.installRuns(), 1u) << "leaving and returning never starts a second install";

    // The last page chosen is the one the shortcut opens next time.
    choose(window, "about");
    window->close();
    EXPECT_FALSE(window->isVisible());
    // Closing hides the window and the registry keeps it, so the shortcut returns the same pointer
    // with its page intact.
    EXPECT_EQ(pressSettingsShortcut(main), window) << "one settings window";
    EXPECT_TRUE(window->isVisible());
    ASSERT_NE(find(page(window), "toolLine"), nullptr);
    EXPECT_EQ(std::string(SettingsPanes::rawValue(model->settingsPane())), "about");
    windows.reset();
}

// A login environment that moves Claude Code's configuration folder (CLAUDE_CONFIG_DIR): the real
// korvanta, found on its search path, gets the design skill to the skills folder Claude Code reads
// there, and the General page counts it as installed; the usual ~/.claude/skills stays empty.
TEST_F(SettingsWindow, TheSkillRowFollowsClaudeCodesConfigurationFolder) {
    // The space in the folder name also checks that the path survives being passed through the
    // environment and the tool.
    const fs::path config = dir / "claude config";
    f.added = test::ToolRun::environment(dir.path());
    f.added.erase("PATH");
    f.added.erase("HOME");
    f.added["CLAUDE_CONFIG_DIR"] = config.string();
    fs::create_directories(dir / "bin");
    // Links to the real korvanta rather than the script, because this test is about where the tool
    // itself puts the skill.
    fs::create_symlink(test::ToolRun::tool(), dir / "bin" / "korvanta");
    QQuickWindow* main = start();
    ASSERT_TRUE(waitUntil([&] { return tools().status().kind == ToolsModel::Status::Kind::ready; }));
    // Found without the skill, the tool installs it.
    ASSERT_TRUE(waitUntil([&] { return fs::is_regular_file(config / "skills" / "korvanta" / "SKILL.md"); }));
    // Checked after the file has appeared elsewhere, so the install has had its chance to write to
    // the usual place.
    EXPECT_FALSE(fs::exists(dir / ".claude" / "skills"));

    QQuickWindow* window = pressSettingsShortcut(main);
    ASSERT_NE(window, nullptr);
    // Compares the start of the text only, so anything that follows the agent's name does not
    // matter here.
    ASSERT_TRUE(waitUntil([&] { return detailOf(window).startsWith("Installed for Claude Code"); }))
        << detailOf(window).toStdString();
    EXPECT_EQ(text(find(page(window), "installButton")), "Reinstall");
    // The window has to be exposed before its contents can be grabbed as a picture.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, korvanta::test::windowWait));
    const QImage shot = window->grabWindow();
    EXPECT_TRUE(shot.save(QString::fromStdString(
        (test::outputPath("settings") / "general-claude-config-dir.png").string())));

    // Reinstalled from the page, the skill stays there too.
    fs::remove_all(config / "skills");
    // The folder was emptied just above, so a SKILL.md found now can only come from this second
    // install.
    QMetaObject::invokeMethod(find(page(window), "installButton"), "clicked");
    ASSERT_TRUE(waitUntil([&] { return fs::is_regular_file(config / "skills" / "korvanta" / "SKILL.md"); }));
    // The file may appear before the run has ended; the label returns to "Reinstall" when it has,
    // and the detail is read after that.
    ASSERT_TRUE(waitUntil([&] { return text(find(page(window), "installButton")) == "Reinstall"; }));
    EXPECT_TRUE(detailOf(window).startsWith("Installed for Claude Code")) << detailOf(window).toStdString();
    EXPECT_FALSE(fs::exists(dir / ".claude" / "skills"));
    windows.reset();
}

// Checks the page's texts, the address behind each link, real pointer handling on one row, and the
// acknowledgements sheet with both keys that close it.
TEST_F(SettingsWindow, AboutShowsTheToolLineLinksAndTheAcknowledgements) {
    f.tool("0.8.9");
    // Recorded at the tool's own version, so the skill is current and no install is needed while
    // the test runs.
    f.skillRecordedAt("0.8.9");
    QQuickWindow* main = start();
    ASSERT_NE(main, nullptr);
    // The pane is chosen before the window exists, so the window opens on About directly and the
    // page fetched below stays the same one.
    model->showSettings("about");
    QQuickWindow* window = windows->open("settings");
    ASSERT_NE(window, nullptr);
    QQuickItem* about = page(window);
    ASSERT_NE(about, nullptr);
    // The version arrives when the tools model has finished its search, so the line is waited for
    // rather than read at once.
    ASSERT_TRUE(waitUntil([&] { return text(find(about, "toolLine")) == "korvanta command 0.8.9"; }));
    EXPECT_TRUE(text(find(about, "versionLine")).startsWith("Version "));
    EXPECT_EQ(shownSeparators(about), 1 + 3) << "Support has two rows, Legal four";

    // A click anywhere on a row opens its page.
    struct Row {
        const char* name;
        QUrl address;
    };
    // The expected addresses come from Links, so this checks which row leads where, not the
    // spelling of an address.
    for (const Row& row : {Row{"websiteRow", Links::site()}, Row{"termsRow", Links::terms()},
                           Row{"privacyRow", Links::privacy()}, Row{"refundsRow", Links::refunds()}}) {
        // Emptied for each row, so a size of 1 means this row opened exactly one address.
        opened.clear();
        QMetaObject::invokeMethod(find<QObject>(about, row.name), "activated");
        ASSERT_EQ(opened.size(), 1u) << row.name;
        EXPECT_EQ(opened[0], row.address) << row.name;
    }
    // A real click on the empty middle of a row, and the arrow that brightens under the pointer.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, korvanta::test::windowWait));
    // Terms stands for the other link rows in the pointer checks, which need a window that is
    // exposed.
    QQuickItem* terms = find(about, "termsRow");
    auto* arrow = find(terms, "arrow");
    ASSERT_TRUE(terms && arrow);
    EXPECT_EQ(arrow->property("color").value<QColor>(), Theme::textTertiary());
    // Mouse events take window coordinates, so the middle of the row is mapped from the row's own.
    // Clicking there instead of on the text or the arrow shows that the whole row reacts.
    const QPoint middle = terms->mapToScene(QPointF(terms->width() / 2, terms->height() / 2)).toPoint();
    QTest::mouseMove(window, middle);
    // Hover is updated through the event loop, so it is waited for; the arrow's colour follows
    // from it and is read directly.
    ASSERT_TRUE(waitUntil([&] { return terms->property("hovering").toBool(); }));
    EXPECT_EQ(arrow->property("color").value<QColor>(), Theme::textPrimary());
    opened.clear();
    QTest::mouseClick(window, Qt::LeftButton, {}, middle);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], Links::terms());
    // Any point off the row would do; it shows that the arrow dims again when the pointer leaves.
    QTest::mouseMove(window, QPoint(5, 300));
    ASSERT_TRUE(waitUntil([&] { return !terms->property("hovering").toBool(); }));
    EXPECT_EQ(arrow->property("color").value<QColor>(), Theme::textTertiary());

    opened.clear();
    QMetaObject::invokeMethod(find<QObject>(about, "reportRow"), "activated");
    ASSERT_EQ(opened.size(), 1u);
    // Decoded in full before comparing, as the space in "korvanta 0.8.9" may be percent-encoded in
    // the address.
    EXPECT_TRUE(opened[0].toString(QUrl::FullyDecoded).contains("korvanta 0.8.9"));
    EXPECT_EQ(find<QObject>(about, "websiteRow")->property("value").toString(), LinkOpener::siteHost());

    // The acknowledgements: the notices we ship, closed by Escape and by Return.
    QObject* sheet = about->property("acknowledgements").value<QObject*>();
    // The sheet is read from a property of the page rather than searched for by name, and the same
    // object is opened twice, once for each key.
    ASSERT_NE(sheet, nullptr);
    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
        QMetaObject::invokeMethod(find<QObject>(about, "acknowledgementsRow"), "activated");
        // The key is sent after the sheet reports itself open, and the next round starts after it
        // has gone, so the two rounds do not overlap.
        ASSERT_TRUE(waitUntil([&] { return sheet->property("opened").toBool(); }));
        EXPECT_EQ(sheet->property("width").toDouble(), 520);
        EXPECT_EQ(sheet->property("height").toDouble(), 460);
        const QString notices = sheet->property("notices").toString();
        // Names the libraries whose notices have to be in the text, plus the licence title; a
        // library dropped from the notices fails by name.
        for (const char* library : {"Qt 6", "nlohmann/json", "libcurl", "OpenSSL", "libpng", "zlib", "libjpeg-turbo",
                                    "libwebp", "libdeflate", "FreeType", "ICU", "libsecret", "GLib", "Phosphor Icons",
                                    "GNU Lesser General Public License"}) {
            EXPECT_TRUE(notices.contains(QString::fromUtf8(library))) << library;
        }
        // The key has to reach the settings window, so it is made active again before each press.
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, korvanta::test::windowWait));
        QTest::keyClick(window, static_cast<Qt::Key>(key));
        ASSERT_TRUE(waitUntil([&] { return !sheet->property("visible").toBool(); })) << key;
    }
    windows.reset();
}

// No f.tool() call here, so the search ends with the tool missing, and the application's own copy
// is a script that installs nothing.
TEST_F(SettingsWindow, WithoutAToolInstallSaysSoAndTheAboutLineToo) {
    QQuickWindow* main = start();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(waitUntil([&] { return tools().status().kind == ToolsModel::Status::Kind::missing; }));
    QQuickWindow* window = pressSettingsShortcut(main);
    ASSERT_NE(window, nullptr);
    auto* button = find(page(window), "installButton");
    EXPECT_EQ(text(button), "Install");
    EXPECT_EQ(detailOf(window), "Lets Claude Code and Codex in a terminal design icons with korvanta.");
    // Without a tool there is nothing to start: the detail turns into the message within the
    // click, and the button stays usable for another try.
    QMetaObject::invokeMethod(button, "clicked");
    EXPECT_EQ(detailOf(window), "korvanta is not installed.");
    EXPECT_EQ(text(button), "Install");
    EXPECT_TRUE(button->isEnabled());
    // One row gives no separator and two give one, so the page has 0 + 1.
    EXPECT_EQ(shownSeparators(page(window)), 1) << "Agents has one row, Updates two";
    // start() was called without an updater, so the button has a null pointer behind it and must
    // stay disabled.
    EXPECT_FALSE(find(page(window), "checkNowButton")->isEnabled()) << "no update checker here";

    choose(window, "about");
    EXPECT_EQ(text(find(page(window), "toolLine")), "korvanta command: not installed");
    windows.reset();
}

// An updater reading a feed whose newest release is older than this build, so that every check
// says "up to date"; it never checks by itself.
struct UpToDateUpdater {
    // Members are built in the order they are declared, not the order written here: the server,
    // then the settings, then the updater. options() can therefore use the first two, and it runs
    // before the updater is constructed.
    explicit UpToDateUpdater(const fs::path& dir)
        : updates(QString::fromStdString((dir / "updates.ini").string()), QSettings::IniFormat),
          updater(updates, options(updates, server)) {}

    static Updater::Options options(QSettings& updates, const test::LoopbackServer& server) {
        // Written before the updater is built on these settings, so automatic checks are off from
        // the start and the checks a test asks for are the ones that run.
        updates.setValue(Updater::automaticKey, false);
        Updater::Options options;
        options.feed = QUrl(QString::fromStdString(server.url("/appcast.xml")));
        options.currentVersion = "0.8.9";
        // The feed is plain HTTP on the loopback address, which has to be allowed explicitly.
        options.allowLoopbackHTTP = true;
        return options;
    }

    // Gives the same feed for any request. Its one release, 0.1, is older than the current version
    // 0.8.9, so a check finds nothing newer.
    test::LoopbackServer server{[](const test::LoopbackServer::Request&) {
        test::LoopbackServer::Response response;
        response.body = "<?xml version=\"1.0\"?>\n<korvanta-updates>\n  <release version=\"0.1\" "
                        "page=\"https://korvanta.app/download\"/>\n</korvanta-updates>\n";
        return response;
    }};
    // Declared between the server and the updater: the updater uses both, so it is destroyed
    // first.
    QSettings updates;
    Updater updater;
};

// "Check Now" on the General page: the result shows over the settings window, the one that
// asked, never under it in the main window. Escape puts the result away first, then closes the
// window; a result that comes once the window has closed shows in the main window.
TEST_F(SettingsWindow, TheUpdateResultShowsOnTheAskingWindowAndEscapeClosesIt) {
    // Runs two checks: one whose window stays open, and one whose window closes before the answer
    // can arrive.
    UpToDateUpdater feed(dir.path());
    Updater& updater = feed.updater;
    QQuickWindow* main = start(&updater);
    ASSERT_NE(main, nullptr);
    QQuickWindow* window = checkFromSettings(updater);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return updater.presented(); }));
    // The updater itself records which window asked, and each window shows the result only when it
    // is the one named.
    EXPECT_EQ(updater.presentedOn(), "settings");
    QQuickItem* message = nullptr;
    // The message may be created or shown a little after the updater presents it, so the item is
    // looked up again on each try and kept once it is showing.
    ASSERT_TRUE(waitUntil([&] {
        message = test::findItem(window, "updateMessage");
        return test::showing(message);
    }));
    EXPECT_EQ(text(message), "Korvanta is up to date.");
    EXPECT_FALSE(test::showing(test::findItem(main, "updateMessage"))) << "nothing shows in the main window";

    // Escape: the result goes, the window stays; Escape again closes the window.
    QTest::keyClick(window, Qt::Key_Escape);
    // Waits for the result to go before the next Escape, so that the second key press reaches the
    // window and not the dialog.
    ASSERT_TRUE(waitUntil([&] { return !updater.presented(); }));
    EXPECT_TRUE(window->isVisible());
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));

    // A result asked for by a window that has closed shows in the main window.
    window = windows->open("settings");
    ASSERT_TRUE(window != nullptr && QTest::qWaitForWindowExposed(window, korvanta::test::windowWait));
    // Emits the click and closes the window without running the event loop in between. The answer
    // needs the loop to arrive, so it is certain to come after the window has closed.
    QMetaObject::invokeMethod(find<QObject>(page(window), "checkNowButton"), "clicked");
    window->close();
    ASSERT_TRUE(waitUntil([&] { return updater.presented(); }));
    // With the asking window gone, the result falls back to "main" instead of being shown where
    // nobody sees it.
    EXPECT_EQ(updater.presentedOn(), "main");
    EXPECT_TRUE(waitUntil([&] { return test::showing(test::findItem(main, "updateMessage")); }));
}

// A result showing on the settings window when that window closes is not lost: it moves to the
// main window, and stays until it is put away there.
TEST_F(SettingsWindow, AResultShowingWhenItsWindowClosesMovesToTheMainWindow) {
    // Differs from the late result above: here the message is already on screen when its window
    // closes, so it has to move.
    UpToDateUpdater feed(dir.path());
    Updater& updater = feed.updater;
    QQuickWindow* main = start(&updater);
    ASSERT_NE(main, nullptr);
    QQuickWindow* window = checkFromSettings(updater);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return test::showing(test::findItem(window, "updateMessage")); }));

    // As the window manager's close does (the dialog holds the keys, Ctrl+W included).
    window->close();
    // Waits on the window name and not on presented(), which is true before and after the move and
    // would say nothing.
    ASSERT_TRUE(waitUntil([&] { return updater.presentedOn() == "main"; }));
    EXPECT_TRUE(updater.presented()) << "closing the window put the result away";
    QQuickItem* message = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        message = test::findItem(main, "updateMessage");
        return test::showing(message);
    }));
    EXPECT_EQ(text(message), "Korvanta is up to date.");

    main->requestActivate();
    // The message now belongs to the main window, which has to be active for Escape to reach it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(main, korvanta::test::windowWait));
    QTest::keyClick(main, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !updater.presented(); })) << "Escape puts it away in the main window";
}

// Escape while a key field is open cancels the field, and leaves the window open.
TEST_F(SettingsWindow, EscapeInAnOpenKeyFieldCancelsOnlyTheField) {
    QQuickWindow* main = start();
    ASSERT_NE(main, nullptr);
    // Set before the window opens, so it comes up on the image model page and the page's model can
    // be read straight away.
    model->setSettingsPane(SettingsPane::imageModel);
    QQuickWindow* window = windows->open("settings");
    ASSERT_NE(window, nullptr);
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, korvanta::test::windowWait));
    QObject* pane = page(window);
    ASSERT_NE(pane, nullptr);
    // The page exposes its own pane model; the field is opened through the model's property
    // instead of through clicks on the row.
    QObject* paneModel = pane->property("model").value<QObject*>();
    ASSERT_NE(paneModel, nullptr);
    paneModel->setProperty("editing", "openai");
    QQuickItem* field = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Several fields can share the name, so the one on screen is picked. A hidden one leaves
        // the earlier pick in place, and the wait goes on until one shows.
        for (QQuickItem* each : test::findItems(window->contentItem(), "keyField")) {
            field = test::showing(each) ? each : field;
        }
        return field != nullptr;
    }));
    // Escape has to start at the field for the test to show that the field takes it before the
    // window does.
    field->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return paneModel->property("editing").toString().isEmpty(); }));
    EXPECT_TRUE(window->isVisible()) << "the field took the Escape";
    // With no field left open, the same key now closes the window.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); }));
}

TEST_F(SettingsWindow, TheUpdateControlsFollowTheUpdaterAndTheSidebarShowsTheChosenPage) {
    QSettings updates(QString::fromStdString((dir / "updates.ini").string()), QSettings::IniFormat);
    // Off before the updater is built, so the switch starts unchecked and no automatic check gets
    // in the way of canCheck().
    updates.setValue(Updater::automaticKey, false);
    Updater::Options options;
    options.feed = QUrl("http://127.0.0.1:1/appcast.xml"); // nothing answers there
    options.currentVersion = "0.1.0";
    options.allowLoopbackHTTP = true;
    Updater updater(updates, options);
    // The updater is a local of this test, declared before the windows receive a pointer to it.
    QQuickWindow* main = start(&updater);
    ASSERT_NE(main, nullptr);
    QQuickWindow* window = windows->open("settings");
    ASSERT_NE(window, nullptr);
    auto* automatic = find(page(window), "automaticSwitch");
    auto* checkNow = find(page(window), "checkNowButton");
    // Both pointers are used throughout the test without further checks. They stay valid because
    // the page is not changed until the sidebar part at the end.
    ASSERT_TRUE(automatic && checkNow);
    EXPECT_FALSE(automatic->property("checked").toBool());
    ASSERT_TRUE(waitUntil([&] { return updater.canCheck(); }));
    EXPECT_TRUE(checkNow->isEnabled()) << "enabled as soon as the updater can check";

    // A click on the switch writes through to the updater; the switch then shows what it holds.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, korvanta::test::windowWait));
    // Clicks at the centre through the window, so the switch's own handling of the click is tested
    // and not just its signal.
    const QPointF centre = automatic->mapToScene(QPointF(automatic->width() / 2, automatic->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    ASSERT_TRUE(waitUntil([&] { return updater.automaticallyChecks(); }));
    EXPECT_TRUE(updates.value(Updater::automaticKey).toBool());
    // Changes the value from the updater's side after a click. If the click had set the switch
    // directly and cut its binding, the switch would now stay on.
    updater.setAutomaticallyChecks(false);
    EXPECT_FALSE(automatic->property("checked").toBool());

    // A check that runs disables the button until it ends.
    QMetaObject::invokeMethod(checkNow, "clicked");
    // Read before the event loop runs again: the check counts as running from the click on, and it
    // cannot end before the loop turns.
    EXPECT_FALSE(updater.canCheck());
    EXPECT_FALSE(checkNow->isEnabled());
    // The refused connection ends the check with a failure, and the button comes back just as it
    // does after a success.
    ASSERT_TRUE(waitUntil([&] { return updater.canCheck(); }));
    EXPECT_TRUE(checkNow->isEnabled());
    // Its failure shows over this window, which asked; Escape puts it away.
    ASSERT_TRUE(waitUntil([&] { return updater.presented(); }));
    EXPECT_EQ(updater.presentedOn(), "settings");
    window->requestActivate();
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !updater.presented(); }));

    // The sidebar: the chosen row on the fill colour, hovering tints only the others.
    QSignalSpy changes(model.get(), &AppModel::settingsPaneChanged);
    // The window opened on General, so this chooses the page already shown, and the spy has to
    // stay at 0.
    choose(window, "general");
    EXPECT_EQ(changes.count(), 0) << "the page already shown changes nothing";
    // Looks the plate up on each call, so every comparison reads the colour as it is at that
    // moment.
    auto plateOf = [&](const char* pane) {
        return find<QQuickItem>(find(window, (std::string("paneRow-") + pane).c_str()), "plate")
            ->property("color")
            .value<QColor>();
    };
    EXPECT_EQ(plateOf("general"), Theme::fill());
    EXPECT_EQ(plateOf("about").alpha(), 0);
    auto* aboutRow = find(window, "paneRow-about");
    // The point (40, 15) is in the row's own coordinates and is mapped to the window for the mouse
    // event.
    QTest::mouseMove(window, aboutRow->mapToScene(QPointF(40, 15)).toPoint());
    ASSERT_TRUE(waitUntil([&] { return aboutRow->property("hovering").toBool(); }));
    // White at 3.5 percent opacity, the hover tint of a row that is not chosen.
    EXPECT_EQ(plateOf("about"), QColor::fromRgbF(1, 1, 1, 0.035f));
    QTest::mouseClick(window, Qt::LeftButton, {}, aboutRow->mapToScene(QPointF(40, 15)).toPoint());
    // The spy has counted from before the earlier choice of General, so 1 means that this click
    // alone changed the page.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(std::string(SettingsPanes::rawValue(model->settingsPane())), "about");
    EXPECT_EQ(plateOf("about"), Theme::fill()) << "the chosen row keeps the fill while hovered";
    EXPECT_EQ(plateOf("general").alpha(), 0);
    // The windows point to the updater, a local of this test that is gone before TearDown runs, so
    // they are destroyed here first.
    windows.reset();
}

} // namespace
} // namespace korvanta::app
