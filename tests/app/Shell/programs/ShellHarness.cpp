// The project window's sidebar, project popover and chat pill on a real X server, driven with
// pointer events and grabbed to PNGs under <build>/test-output/shell/ for review. Runs with
// "--agent mock": the chats are the canned mock conversation and start no agent.
#include <filesystem>
#include <memory>

#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QClipboard>
#include <QProcess>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/Chat/ConversationHub.hpp"
#include "app/Hosts/MockAgent.hpp"
#include "app/Look/Look.hpp"
#include "app/Project/ProjectModel.hpp"
#include "app/Shell/ChatPillModel.hpp"
#include "app/Shell/ShellTypes.hpp"
#include "core/Store/ProjectStore.hpp"
#include "tests/app/Support/EventLoop.hpp"

Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_AppPlugin)

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

QString outputFolder;

class ShellViews : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(MockAgent::enabled()) << "run with --agent mock";
        ASSERT_TRUE(store->create());
        store->renameSet("set-001", "Untitled set");
        IconSet tools = store->createSet("A set whose <b>title</b> runs on far past the sidebar's width");
        IconSet weather = store->createSet("Weather");
        addIcon("set-001", "sun", true);
        addIcon("set-001", "moon", false);
        addIcon(weather.id, "rain", false);
        addIcon(weather.id, "snow", false);
        addIcon(weather.id, "fog", true);
        weatherID = weather.id;
        (void)tools;
        for (int i = 1; i <= 12; ++i) {
            fs::path folder = dir.path() / ("Recent " + std::to_string(i));
            fs::create_directories(folder);
            recents << QString::fromStdString(folder.string());
        }

        model = std::make_unique<ProjectModel>(store, hub.get(), *settings);
        ASSERT_TRUE(test::waitUntil([&] { return model->loaded() && !model->reading(); }));
        Look::install(engine);
        ShellTypes::registerTypes();
        QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(KORVANTA_SHELL_HARNESS_QML)));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        object.reset(component.createWithInitialProperties(
            {{QStringLiteral("project"), QVariant::fromValue<QObject*>(model.get())}}));
        window = qobject_cast<QQuickWindow*>(object.get());
        ASSERT_NE(window, nullptr) << component.errorString().toStdString();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, korvanta::test::windowWait));
    }

    void TearDown() override {
        object.reset();
        model.reset();
        hub.reset();
    }

    void addIcon(const std::string& set, const std::string& slug, bool favorite) {
        ProjectStore::AddIconArguments arguments;
        arguments.set = set;
        arguments.slug = slug;
        arguments.title = slug;
        arguments.prompt = "a " + slug;
        arguments.by = "claude-code";
        fs::path image = dir.path() / "renders" / (slug + ".png");
        test::writeFile(image, "image " + slug);
        arguments.image = image;
        arguments.imageInfo = ImageInfo{1024, 1024, false};
        store->addIcon(arguments);
        if (favorite) {
            store->setFavorite(set, slug, true);
        }
    }

    // The item of that name anywhere in the window's item tree (list rows and popups included).
    static QQuickItem* find(QQuickItem* root, const QString& name) {
        if (root->objectName() == name) {
            return root;
        }
        for (QQuickItem* child : root->childItems()) {
            if (QQuickItem* found = find(child, name)) {
                return found;
            }
        }
        return nullptr;
    }
    QQuickItem* item(const QString& name) const {
        QQuickItem* found = find(window->contentItem(), name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    QQuickItem* item(const char* name) const { return item(QString::fromLatin1(name)); }
    QObject* property(QObject* owner, const char* name) const {
        return QQmlProperty::read(owner, QString::fromLatin1(name)).value<QObject*>();
    }
    QPoint centre(QQuickItem* target) const {
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }
    // Moves the X server's pointer, so the window sees the motion as a user's.
    void hover(QQuickItem* target) {
        const QPoint to = centre(target);
        for (int step = 3; step >= 0; --step) {
            QCursor::setPos(window->mapToGlobal(to - QPoint(step * 4, 0)));
            QTest::qWait(30);
        }
    }
    void type(const char* text) {
        for (const char* c = text; *c != 0; ++c) {
            QTest::keyClick(window, *c);
        }
    }
    void click(QQuickItem* target) {
        QTest::mouseMove(window, centre(target));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre(target));
    }
    // Lets animations run out, then keeps the window's picture.
    void grab(const QString& name) {
        QTest::qWait(300);
        QImage image = window->grabWindow();
        ASSERT_FALSE(image.isNull());
        QDir().mkpath(outputFolder);
        ASSERT_TRUE(image.save(outputFolder + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    test::TempDir dir;
    std::shared_ptr<ProjectStore> store = std::make_shared<ProjectStore>(dir.path() / "Weather App");
    std::unique_ptr<QSettings> settings = std::make_unique<QSettings>(
        QString::fromStdString((dir.path() / "settings.ini").string()), QSettings::IniFormat);
    std::unique_ptr<ConversationHub> hub = std::make_unique<ConversationHub>(store, *settings);
    std::unique_ptr<ProjectModel> model;
    std::string weatherID;
    QStringList recents;
    QQmlEngine engine;
    std::unique_ptr<QObject> object;
    QQuickWindow* window = nullptr;
};

std::vector<std::string> notices(const AgentSession& session) {
    std::vector<std::string> texts;
    for (const auto& row : session.rows()) {
        if (const auto* notice = row.kind.as<AgentRow::Kind::Notice>()) {
            texts.push_back(notice->text);
        }
    }
    return texts;
}

TEST_F(ShellViews, ThePillWidensUnderThePointerAndItsMenuHandsOverToTheTerminal) {
    model->show(Route::ofSet(weatherID));
    QQuickItem* pill = item("chatPill");
    QQuickItem* capsule = item("pillCapsule");
    ASSERT_TRUE(pill && capsule);
    EXPECT_DOUBLE_EQ(pill->width(), 99) << "the frame is the expanded pill's width";
    EXPECT_DOUBLE_EQ(capsule->width(), 62) << "at rest";
    EXPECT_DOUBLE_EQ(capsule->height(), 36);
    EXPECT_TRUE(hub->conversations().empty()) << "no engine before the pill expands";
    grab(QStringLiteral("pill-rest"));

    const double right = capsule->mapToScene(QPointF(capsule->width(), 0)).x();
    QQuickItem* marks = item("agentMarks");
    ASSERT_NE(marks, nullptr);
    // Where the Codex mark (the marks' right end) is at rest: what the pointer goes in over.
    const QPointF codexMark = marks->mapToScene(QPointF(marks->width() - 4, marks->height() / 2));
    hover(capsule);
    ASSERT_TRUE(test::waitUntil([&] { return capsule->width() == 99; })) << capsule->width();
    EXPECT_DOUBLE_EQ(capsule->mapToScene(QPointF(capsule->width(), 0)).x(), right) << "grows to the left";
    EXPECT_EQ(marks->mapToScene(QPointF(marks->width() - 4, marks->height() / 2)), codexMark)
        << "the marks stay put while the pill widens";
    QQuickItem* toggle = item("pillToggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->contains(toggle->mapFromScene(codexMark)))
        << "a click on the Codex mark toggles the chat, it does not open the session menu";
    const auto scope = agent::ConversationScope::set(weatherID);
    ASSERT_TRUE(hub->conversations().contains(scope)) << "expanding makes the set's engine";
    AgentSession* chat = hub->conversations().at(scope);
    EXPECT_TRUE(chat->hosts().empty()) << "and starts nothing";
    EXPECT_TRUE(chat->isMock());
    grab(QStringLiteral("pill-expanded"));

    QQuickItem* segment = item("sessionSegment");
    ASSERT_NE(segment, nullptr);
    EXPECT_TRUE(segment->isEnabled());
    click(segment);
    auto* menu = qobject_cast<QQuickItem*>(property(segment, "menu"));
    QObject* popup = property(segment, "menu");
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return QQmlProperty::read(popup, "opened").toBool(); }));
    (void)menu;
    // The items: "New Session" (off with the mock agent) and "Open in Terminal".
    QObject* content = property(segment, "content");
    ASSERT_EQ(QQmlProperty::read(content, "count").toInt(), 2);
    auto title = [&](int row) {
        auto* list = qobject_cast<QAbstractItemModel*>(content);
        return list->data(list->index(row, 0), Qt::UserRole + 2).toString();
    };
    auto enabled = [&](int row) {
        auto* list = qobject_cast<QAbstractItemModel*>(content);
        return list->data(list->index(row, 0), Qt::UserRole + 5).toBool();
    };
    EXPECT_EQ(title(0), QStringLiteral("New Session"));
    EXPECT_FALSE(enabled(0)) << "the mock conversation has no new session";
    EXPECT_EQ(title(1), QStringLiteral("Open in Terminal"));
    EXPECT_TRUE(enabled(1));
    grab(QStringLiteral("pill-session-menu"));

    QQuickItem* entry = nullptr;
    QMetaObject::invokeMethod(popup, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, 1));
    ASSERT_NE(entry, nullptr);
    click(entry);
    ASSERT_TRUE(test::waitUntil([&] { return !notices(*chat).empty(); }));
    EXPECT_EQ(notices(*chat), (std::vector<std::string>{"Open in Terminal is off with --agent mock"}));
    EXPECT_TRUE(chat->hosts().empty());

    // The pointer leaves: back to rest. The library page has no chat: the segment is off.
    QTest::mouseMove(window, QPoint(400, 100));
    ASSERT_TRUE(test::waitUntil([&] { return capsule->width() == 62; }));
    model->show(Route::library());
    hover(capsule);
    ASSERT_TRUE(test::waitUntil([&] { return capsule->width() == 99; }));
    EXPECT_FALSE(segment->isEnabled());
    EXPECT_EQ(hub->conversations().size(), 1u);

    // A click on the toggle segment flips the pane.
    const bool open = model->chatPaneOpen();
    click(item("pillToggle"));
    EXPECT_NE(model->chatPaneOpen(), open);
}

// The session menu is the chat's it was opened for: on an icon's page, its menu open, a second
// process takes the icon away (the window moves to the icon's set and its chat); the menu goes
// with its chat, and nothing it offered runs on the chat now shown.
TEST_F(ShellViews, ThePillsSessionMenuGoesWithTheChatItWasOpenedFor) {
    model->open(*model->icon(weatherID, "rain"), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return model->route().kind == Route::Kind::icon; }));
    QQuickItem* capsule = item("pillCapsule");
    ASSERT_NE(capsule, nullptr);
    hover(capsule);
    ASSERT_TRUE(test::waitUntil([&] { return capsule->width() == 99; })) << capsule->width();
    QQuickItem* segment = item("sessionSegment");
    ASSERT_NE(segment, nullptr);
    click(segment);
    QObject* popup = property(segment, "menu");
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return QQmlProperty::read(popup, "opened").toBool(); }));
    const auto iconScope = agent::ConversationScope::icon(weatherID, "rain");
    ASSERT_TRUE(hub->conversations().contains(iconScope));

    QProcess gone;
    gone.start(QStringLiteral("/bin/mv"), {QString::fromStdString(store->iconFolder(weatherID, "rain").string()),
                                           QString::fromStdString((dir.path() / "rain-elsewhere").string())});
    ASSERT_TRUE(gone.waitForFinished(30000));
    ASSERT_EQ(gone.exitCode(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return model->route() == Route::ofSet(weatherID); }, 20000))
        << "the window leaves the icon that is gone";
    ASSERT_TRUE(test::waitUntil([&] { return !QQmlProperty::read(popup, "visible").toBool(); }, 5000))
        << "the menu of the icon's chat stayed open over the set's page";
    grab(QStringLiteral("pill-menu-chat-gone"));
    // Nothing of the closed menu reaches the set's chat.
    QObject* pillModel = property(segment, "pill");
    ASSERT_NE(pillModel, nullptr);
    QMetaObject::invokeMethod(pillModel, "openInTerminal");
    const auto setScope = agent::ConversationScope::set(weatherID);
    if (hub->conversations().contains(setScope)) {
        EXPECT_TRUE(notices(*hub->conversations().at(setScope)).empty());
    }
}

TEST_F(ShellViews, ThePopoversListGrowsUpToNineRecentRows) {
    QObject* fakeApp = property(window, "app");
    QObject* foot = property(property(window, "sidebar"), "foot");
    ASSERT_TRUE(fakeApp && foot);
    QQuickItem* button = item("projectButton");
    struct Case {
        int others;
        double height;
    };
    for (const Case& c : std::vector<Case>{{0, 36}, {3, 156}, {12, 396}}) {
        QQmlProperty::write(fakeApp, "otherRecents", QVariant(recents.mid(0, c.others)));
        click(button);
        ASSERT_TRUE(QQmlProperty::read(foot, "switching").toBool()) << c.others;
        auto* scroll = find(window->contentItem(), QStringLiteral("recentScroll"));
        ASSERT_NE(scroll, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return scroll->isVisible(); }));
        EXPECT_DOUBLE_EQ(scroll->height(), c.height) << c.others << " other recents";
        EXPECT_DOUBLE_EQ(scroll->width(), 260 - 24);
        grab(QStringLiteral("popover-%1").arg(c.others));
        click(button);
        ASSERT_TRUE(test::waitUntil([&] { return !QQmlProperty::read(foot, "switching").toBool(); }));
    }

    // Removing a recent keeps the popover open; choosing one closes it, then opens the folder.
    QQmlProperty::write(fakeApp, "otherRecents", QVariant(recents.mid(0, 3)));
    click(button);
    auto* first = find(window->contentItem(), QStringLiteral("recent:") + recents[0]);
    ASSERT_NE(first, nullptr);
    // The pointer comes in over the open project's row, then rests on the first recent one.
    hover(item("currentProjectRow"));
    EXPECT_FALSE(find(first, QStringLiteral("removeRecent"))->isVisible()) << "only under the pointer";
    hover(first);
    auto* remove = find(first, QStringLiteral("removeRecent"));
    ASSERT_NE(remove, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return remove->isVisible(); }))
        << "the remove button shows under the pointer";
    grab(QStringLiteral("popover-remove"));
    click(remove);
    EXPECT_EQ(QQmlProperty::read(fakeApp, "otherRecents").toStringList(), recents.mid(1, 2));
    EXPECT_TRUE(QQmlProperty::read(foot, "switching").toBool());
    auto* second = find(window->contentItem(), QStringLiteral("recent:") + recents[1]);
    ASSERT_NE(second, nullptr);
    // The list's rows were made anew for the shorter list: a new row sits at the column's top,
    // over the open project's row, until the column lays it out below that row.
    QQuickItem* current = item("currentProjectRow");
    ASSERT_TRUE(test::waitUntil([&] { return second->y() >= current->y() + current->height(); }))
        << "the row is laid out below the open project's";
    click(second);
    EXPECT_FALSE(QQmlProperty::read(foot, "switching").toBool());
    ASSERT_TRUE(test::waitUntil(
        [&] { return QQmlProperty::read(fakeApp, "opened").toStringList() == QStringList{recents[1]}; }));

    // "Open Folder…" closes the popover, then asks for the folder chooser; the gear opens the
    // settings window.
    QObject* commands = property(window, "commands");
    click(button);
    ASSERT_TRUE(QQmlProperty::read(foot, "switching").toBool());
    click(item("openFolderRow"));
    EXPECT_FALSE(QQmlProperty::read(foot, "switching").toBool());
    ASSERT_TRUE(test::waitUntil([&] { return QQmlProperty::read(commands, "folderChoosers").toInt() == 1; }));
    click(item("settingsButton"));
    EXPECT_EQ(QQmlProperty::read(property(window, "registry"), "opened").toStringList(), QStringList{"settings"})
        << "the settings window as it was, on its last page";
}

TEST_F(ShellViews, TheSidebarListsTheSetsAndRenamingTrimsAndRefusesBlanks) {
    model->agentBusyChanged(agent::ConversationScope::set(weatherID), true);
    model->show(Route::ofSet(weatherID));
    grab(QStringLiteral("sidebar"));

    QObject* sidebar = property(window, "sidebar");
    QMetaObject::invokeMethod(sidebar, "beginRename", Q_ARG(QVariant, QString::fromStdString(weatherID)));
    QQuickItem* field = item("renameField");
    QQuickItem* rename = item("renameButton");
    ASSERT_TRUE(field && rename);
    ASSERT_TRUE(test::waitUntil([&] { return field->isVisible(); }));
    EXPECT_EQ(QQmlProperty::read(field, "text").toString(), QStringLiteral("Weather"));
    EXPECT_EQ(QQmlProperty::read(item("renameHeading"), "text").toString(), QStringLiteral("Rename \"Weather\""));

    // Typed over the selected title: blanks keep the button off.
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_Backspace);
    EXPECT_FALSE(rename->isEnabled());
    type("   ");
    EXPECT_FALSE(rename->isEnabled()) << "only spaces";
    click(rename);
    EXPECT_TRUE(field->isVisible()) << "a refused rename keeps the dialog";
    // A pasted title with a line break: refused, and the dialog says why.
    QGuiApplication::clipboard()->setText(QStringLiteral("Sky\nNight"));
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
    QQuickItem* problem = item("renameProblem");
    ASSERT_NE(problem, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return problem->isVisible(); }));
    EXPECT_EQ(QQmlProperty::read(problem, "text").toString(),
              QStringLiteral("A set title must be one line of text, without control characters"));
    EXPECT_FALSE(rename->isEnabled()) << "a title of two lines";
    grab(QStringLiteral("sidebar-rename-refused"));
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_Backspace);
    EXPECT_FALSE(problem->isVisible()) << "a blank title only turns the button off";
    type("Sky  ");
    EXPECT_TRUE(rename->isEnabled());
    grab(QStringLiteral("sidebar-rename"));
    click(rename);
    ASSERT_TRUE(test::waitUntil([&] { return model->set(weatherID)->title == "Sky"; }))
        << model->set(weatherID)->title;
    EXPECT_EQ(store->readSet(weatherID).title, "Sky") << "stored trimmed";
    EXPECT_FALSE(field->isVisible());

    // The set's context menu offers its three commands.
    QQuickItem* row = item(("set:" + weatherID).c_str());
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, centre(row));
    QObject* menu = property(sidebar, "setMenu");
    ASSERT_TRUE(test::waitUntil([&] { return QQmlProperty::read(menu, "opened").toBool(); }));
    grab(QStringLiteral("sidebar-set-menu"));
}

} // namespace
} // namespace korvanta::app

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
    korvanta::app::outputFolder = qEnvironmentVariable("KORVANTA_GRAB_FOLDER", QStringLiteral("shell-grabs"));
    korvanta::app::Look::prepare();
    return RUN_ALL_TESTS();
}
