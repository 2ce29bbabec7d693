// The context menus from the keyboard, in the real main window over a real project: Shift+F10 and
// the Menu key open the menu of the item with the focus (a grid icon, the checked batch, a
// sidebar set, an archived set and icon, the detail view's slot in front) at that item with its
// first entry current; Up and Down go through the entries, Return chooses one and it acts on the
// project's store, Escape closes the menu and gives the focus back to the item. F2 renames the
// focused set. The composer's menu opens at the text cursor, and a running chat's row in the
// session list has its menu too, whose "Stop" reaches Claude Code (the scripted stand-in).
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "app/App/ChatColumn.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/Detail/DetailCarousel.hpp"
#include "app/History/SessionListModel.hpp"
#include "app/Library/IconGridPage.hpp"
#include "app/Look/Theme.hpp"
#include "app/Project/ProjectModel.hpp"
#include "core/Store/ProjectStore.hpp"
#include "tests/app/Support/ClaudeChat.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/FinishedBuild.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/KeyedMenus.hpp"
#include "tests/app/Support/LeakCheckPause.hpp"
#include "tests/app/Support/WindowHarness.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;
using test::MenuKey;

class KeyedMenus : public ::testing::Test {
protected:
    void TearDown() override { harness.reset(); }

    // The main window over a project of one set holding `slugs`, oldest first, on the set's page,
    // which shows `live` of them (all when -1).
    void open(const std::vector<std::string>& slugs, int live = -1) {
        harness = std::make_unique<test::WindowHarness>(dir / "run", [&](AppModel::Options& options) { adjust(options); });
        folder = harness->makeProject("Sunrise", slugs);
        store = std::make_unique<ProjectStore>(folder);
        set = store->readSets().front().id;
        prepare(*store);
        window = harness->openWindow();
        ASSERT_NE(window, nullptr);
        window->resize(1200, 800);
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, test::windowWait));
        harness->model().open(folder);
        ASSERT_TRUE(test::waitUntil([&] {
            project = harness->model().project();
            return project != nullptr && project->loaded();
        }));
        project->setGridSort(IconSort::oldest);
        project->show(Route::ofSet(set));
        ASSERT_TRUE(test::waitUntil([&] {
            grid = shownGrid();
            return grid != nullptr && page()->iconCount() == (live < 0 ? static_cast<int>(slugs.size()) : live);
        }));
        test::pump(300);
    }
    // Changes the project's store before the window opens it.
    virtual void prepare(ProjectStore&) {}
    // Changes the application model's options before it is made.
    virtual void adjust(AppModel::Options&) {}

    // The icon grid on screen (the archive page's when it shows).
    QQuickItem* shownGrid() const {
        QQuickItem* shown = nullptr;
        for (QQuickItem* item : test::findItems(window->contentItem(), QStringLiteral("iconGrid"))) {
            if (test::showing(item)) {
                shown = item;
            }
        }
        return shown;
    }
    IconGridPage* page() const { return qobject_cast<IconGridPage*>(grid->property("page").value<QObject*>()); }

    bool tabTo(const QQuickItem* item) {
        for (int press = 0; press < 160 && window->activeFocusItem() != item; ++press) {
            QTest::keyClick(window, Qt::Key_Tab);
            test::pump(10);
        }
        return window->activeFocusItem() == item;
    }

    // Presses `key` and waits for a menu to open; the menu, or none.
    QObject* openBy(MenuKey key) {
        test::press(window, key);
        QObject* menu = nullptr;
        test::waitUntil([&] { return (menu = test::shownMenu(window)) != nullptr; }, 5000);
        test::pump(50);
        return menu;
    }

    // Escape closes the menu, and the focus comes back to `item`.
    void escapeBackTo(QObject* menu, const QQuickItem* item) {
        QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_TRUE(test::waitUntil([&] { return !menu->property("visible").toBool(); }, 5000)) << "Escape closes the menu";
        EXPECT_TRUE(test::waitUntil([&] { return window->activeFocusItem() == item; }, 5000))
            << "the focus is on " << test::nameOf(window->activeFocusItem()).toStdString();
    }

    // Down until the entry titled `title` is current; false when it never is.
    bool downTo(QObject* menu, const QString& title) {
        for (int press = 0; press < 16 && test::currentEntry(window, menu) != title; ++press) {
            QTest::keyClick(window, Qt::Key_Down);
            test::pump(20);
        }
        return test::currentEntry(window, menu) == title;
    }

    // Chooses the current entry with Return; true once the menu has closed.
    bool choose(QObject* menu) {
        QTest::keyClick(window, Qt::Key_Return);
        return test::waitUntil([&] { return !menu->property("visible").toBool(); }, 5000);
    }

    QString id(const std::string& slug) const { return QString::fromStdString(set + "/" + slug); }
    QRectF thumb(int row) const {
        return page()->thumbFrame(row).translated(grid->findChild<QQuickItem*>(QStringLiteral("gridHover"))->mapToScene({0, 0}));
    }
    bool favorite(const std::string& slug) const { return store->readIcon(set, slug).icon.favorite; }
    bool archived(const std::string& slug) const { return store->readIcon(set, slug).icon.archived; }

    test::LeakCheckPause leaks;
    test::TempDir dir;
    test::ScopedEnv home{"HOME", (dir / "home").c_str()};
    std::unique_ptr<test::WindowHarness> harness;
    fs::path folder;
    std::unique_ptr<ProjectStore> store;
    std::string set;
    QQuickWindow* window = nullptr;
    ProjectModel* project = nullptr;
    QQuickItem* grid = nullptr;
};

TEST_F(KeyedMenus, EitherKeyOpensTheSelectedIconsMenuAtItAndEscapeGivesTheFocusBack) {
    ASSERT_NO_FATAL_FAILURE(open({"sun", "moon", "star"}));
    ASSERT_TRUE(tabTo(grid));
    ASSERT_TRUE(test::waitUntil([&] { return page()->selectedRow() == 0; }, 3000));
    for (const MenuKey key : {MenuKey::shiftF10, MenuKey::menu}) {
        SCOPED_TRACE(test::nameOf(key));
        const int row = page()->selectedRow();
        QObject* menu = openBy(key);
        ASSERT_NE(menu, nullptr) << "no menu opened";
        EXPECT_EQ(menu->objectName(), "gridMenu");
        EXPECT_EQ(page()->menuIcon(), QString::fromStdString(*project->selection()));
        EXPECT_EQ(test::currentEntry(window, menu), "Open") << "the first entry is current and has the focus";
        EXPECT_TRUE(test::hangsAt(menu, thumb(row))) << "the menu hangs at the selected icon";
        // Up and Down go through the entries, over the divider.
        QTest::keyClick(window, Qt::Key_Down);
        EXPECT_EQ(test::currentEntry(window, menu), "Select");
        QTest::keyClick(window, Qt::Key_Down);
        EXPECT_EQ(test::currentEntry(window, menu), "Duplicate");
        QTest::keyClick(window, Qt::Key_Up);
        EXPECT_EQ(test::currentEntry(window, menu), "Select");
        escapeBackTo(menu, grid);
        EXPECT_EQ(page()->iconCount(), 3) << "nothing was chosen";
        EXPECT_TRUE(project->route().isGrid());
        // The grid still has the keyboard: Right selects the next icon, whose menu opens next.
        QTest::keyClick(window, Qt::Key_Right);
        test::pump(50);
    }
    EXPECT_EQ(page()->selectedRow(), 2);
}

TEST_F(KeyedMenus, ReturnOnAnEntryActsOnTheIconInTheStore) {
    ASSERT_NO_FATAL_FAILURE(open({"sun", "moon", "star"}));
    ASSERT_TRUE(tabTo(grid));
    QTest::keyClick(window, Qt::Key_Right);
    ASSERT_TRUE(test::waitUntil([&] { return project->selection() == id("moon").toStdString(); }, 3000));
    QObject* menu = openBy(MenuKey::menu);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(downTo(menu, "Add to Favorites"));
    ASSERT_TRUE(choose(menu));
    EXPECT_TRUE(test::waitUntil([&] { return favorite("moon"); }, 10000)) << "Add to Favorites favoured the icon";
    EXPECT_FALSE(favorite("sun"));
    EXPECT_FALSE(favorite("star"));
    EXPECT_TRUE(test::waitUntil([&] { return window->activeFocusItem() == grid; }, 5000));

    // And back, from Shift+F10 on the same icon once the window knows: the entry now says so.
    ASSERT_TRUE(test::waitUntil([&] { return project->icon(set, "moon")->icon.favorite; }, 10000));
    menu = openBy(MenuKey::shiftF10);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(downTo(menu, "Remove from Favorites"));
    ASSERT_TRUE(choose(menu));
    EXPECT_TRUE(test::waitUntil([&] { return !favorite("moon"); }, 10000));
}

TEST_F(KeyedMenus, TheCheckedBatchHasItsMenuByKeysToo) {
    ASSERT_NO_FATAL_FAILURE(open({"sun", "moon", "star"}));
    ASSERT_TRUE(tabTo(grid));
    // "Select" from the icon's menu starts checking with that icon.
    QObject* menu = openBy(MenuKey::shiftF10);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(downTo(menu, "Select"));
    ASSERT_TRUE(choose(menu));
    ASSERT_TRUE(test::waitUntil([&] { return project->checked().has_value() && project->checked()->size() == 1; }, 5000));
    EXPECT_TRUE(test::waitUntil([&] { return window->activeFocusItem() == grid; }, 5000));

    menu = openBy(MenuKey::menu);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(test::currentEntry(window, menu), "Duplicate 1 Icon");
    EXPECT_TRUE(test::hangsAt(menu, thumb(page()->selectedRow())));
    ASSERT_TRUE(downTo(menu, "Archive 1 Icon"));
    ASSERT_TRUE(choose(menu));
    EXPECT_TRUE(test::waitUntil([&] { return archived("sun"); }, 10000)) << "the batch's Archive archived the checked icon";
    EXPECT_FALSE(archived("moon"));
    EXPECT_FALSE(archived("star"));
    EXPECT_FALSE(project->checked().has_value());
}

TEST_F(KeyedMenus, ASetRowsMenuOpensByKeysAndF2RenamesTheSet) {
    ASSERT_NO_FATAL_FAILURE(open({"sun"}));
    const QString rowName = QStringLiteral("set:") + QString::fromStdString(set);
    QQuickItem* row = test::findItem(window->contentItem(), rowName);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(tabTo(row));
    for (const MenuKey key : {MenuKey::shiftF10, MenuKey::menu}) {
        SCOPED_TRACE(test::nameOf(key));
        QObject* menu = openBy(key);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), "setMenu");
        EXPECT_EQ(test::currentEntry(window, menu), "Archive Set");
        EXPECT_TRUE(test::hangsAt(menu, test::sceneFrame(row))) << "the menu hangs under the row";
        escapeBackTo(menu, row);
    }

    // "Rename…" from the menu asks for the new title; Escape leaves it as it was.
    QObject* menu = openBy(MenuKey::menu);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(downTo(menu, QStringLiteral("Rename\u2026")));
    ASSERT_TRUE(choose(menu));
    QQuickItem* field = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        field = test::findItem(window, "renameField");
        return field != nullptr && window->activeFocusItem() == field;
    }, 5000));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return window->activeFocusItem() == row; }, 5000));
    const std::string before = store->readSets().front().title;

    // F2 on the row: the field holds the title, all of it selected, so typing replaces it; Return
    // renames the set in the store.
    QTest::keyClick(window, Qt::Key_F2);
    ASSERT_TRUE(test::waitUntil([&] { return window->activeFocusItem() == field; }, 5000)) << "F2 opens the rename dialog";
    EXPECT_EQ(field->property("selectedText").toString(), QString::fromStdString(before));
    test::type(window, "Evening sky");
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(test::waitUntil([&] { return store->readSets().front().title == "Evening sky"; }, 10000))
        << "the store still says " << store->readSets().front().title;
    EXPECT_TRUE(test::waitUntil([&] {
        QQuickItem* focus = window->activeFocusItem();
        return focus != nullptr && focus->objectName() == rowName;
    }, 5000)) << "the focus comes back to the set's row";
}

class KeyedArchiveMenus : public KeyedMenus {
protected:
    // The moon archived, and an archived set of its own.
    void prepare(ProjectStore& project) override {
        project.setArchived(set, "moon", true);
        oldSet = project.createSet("Old weather").id;
        project.setSetArchived(oldSet, true);
    }
    std::string oldSet;
};

TEST_F(KeyedArchiveMenus, TheArchivePagesSetChipsAndIconsHaveTheirMenusByKeys) {
    ASSERT_NO_FATAL_FAILURE(open({"sun", "moon"}, 1));
    QQuickItem* archivedRow = test::findItem(window, "archivedRow");
    ASSERT_TRUE(tabTo(archivedRow));
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(test::waitUntil([&] {
        grid = shownGrid();
        return project->route().kind == Route::Kind::archived && grid != nullptr && page()->iconCount() == 1;
    }));
    test::pump(300);

    // The set's chip is a Tab stop with the window's ring round it.
    QQuickItem* chip = test::findItem(window, "archivedSet");
    ASSERT_NE(chip, nullptr);
    ASSERT_TRUE(tabTo(chip)) << "Tab reaches the archived set";
    QQuickItem* ring = test::findItem(window, "focusRing");
    EXPECT_TRUE(test::waitUntil([&] { return ring->isVisible() && test::sceneFrame(ring).intersects(test::sceneFrame(chip)); }, 2000));
    QObject* menu = openBy(MenuKey::shiftF10);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(test::currentEntry(window, menu), "Restore Set");
    EXPECT_TRUE(test::hangsAt(menu, test::sceneFrame(chip)));
    escapeBackTo(menu, chip);
    menu = openBy(MenuKey::menu);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(choose(menu));
    EXPECT_TRUE(test::waitUntil([&] {
        for (const auto& each : store->readSets()) {
            if (each.id == oldSet) {
                return !each.archived;
            }
        }
        return false;
    }, 10000)) << "Restore Set restored the set";

    // The archived icon's menu, from the grid of the page.
    ASSERT_TRUE(tabTo(grid));
    menu = openBy(MenuKey::menu);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(page()->menuIcon(), id("moon"));
    EXPECT_EQ(test::currentEntry(window, menu), "Open");
    ASSERT_TRUE(downTo(menu, "Restore"));
    ASSERT_TRUE(choose(menu));
    EXPECT_TRUE(test::waitUntil([&] { return !archived("moon"); }, 10000)) << "Restore restored the icon";
}

class KeyedDetailMenus : public KeyedMenus {
protected:
    // A finished build of the sun with a picture and a package inside its folder.
    void prepare(ProjectStore& project) override { package = test::addFinishedBuild(project, set, "sun", "main"); }
    fs::path package;
};

TEST_F(KeyedDetailMenus, TheCarouselIsATabStopWhoseSlotInFrontHasItsMenuByKeys) {
    // The file manager is this stand-in on PATH: it notes what it was asked to show.
    const fs::path bin = dir / "bin";
    test::writeFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + (dir / "opened").string() + "\"\n");
    fs::permissions(bin / "xdg-open", fs::perms(0755));
    const std::string path = bin.string() + ":/usr/bin:/bin";
    test::ScopedEnv searched("PATH", path.c_str());
    ASSERT_NO_FATAL_FAILURE(open({"sun", "moon"}));

    // Return on the selected sun opens it, and the keyboard goes with it to the carousel, whose
    // slot in front is ringed in the focus's blue (the window's ring leaves it alone).
    ASSERT_TRUE(tabTo(grid));
    QTest::keyClick(window, Qt::Key_Return);
    QQuickItem* carousel = test::findItem(window, "carousel");
    ASSERT_TRUE(test::waitUntil([&] { return project->route().kind == Route::Kind::icon && test::showing(carousel); }, 5000));
    EXPECT_TRUE(test::waitUntil([&] { return window->activeFocusItem() == carousel; }, 5000))
        << "the focus is on " << test::nameOf(window->activeFocusItem()).toStdString();
    test::pump(600);
    // It is a Tab stop of its own too.
    ASSERT_TRUE(tabTo(test::findItem(window, "libraryRow")));
    ASSERT_TRUE(tabTo(carousel)) << "Tab reaches the carousel";
    QQuickItem* ring = test::findItem(test::findItem(window, "detailView"), QStringLiteral("selectionRing"));
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return test::showing(ring); }, 3000)) << "the slot in front shows the ring";
    EXPECT_EQ(ring->property("border").value<QObject*>()->property("color").value<QColor>(), Theme::blue());
    EXPECT_FALSE(test::findItem(window, "focusRing")->isVisible());
    const QRectF conceptIcon = test::sceneFrame(ring);

    // The concept slot's menu: "Show Prompt" first, at the icon; Return shows the prompt.
    QObject* menu = openBy(MenuKey::shiftF10);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), "detailMenu");
    EXPECT_EQ(test::currentEntry(window, menu), "Show Prompt");
    EXPECT_TRUE(test::hangsAt(menu, conceptIcon));
    escapeBackTo(menu, carousel);
    menu = openBy(MenuKey::menu);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(choose(menu));
    auto* controller = window->findChild<DetailCarousel*>();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return controller->promptShown(); }, 5000)) << "Show Prompt shows the prompt";
    EXPECT_TRUE(test::waitUntil([&] { return window->activeFocusItem() == carousel; }, 5000));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return !controller->promptShown(); }, 5000));

    // Down brings the build to the front, and the ring with it; its menu shows the package.
    QTest::keyClick(window, Qt::Key_Down);
    ASSERT_TRUE(test::waitUntil([&] { return controller->focus() == 1; }, 5000));
    test::pump(800);
    EXPECT_TRUE(test::showing(ring));
    EXPECT_EQ(window->activeFocusItem(), carousel);
    menu = openBy(MenuKey::menu);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(test::currentEntry(window, menu), "Open Package");
    EXPECT_TRUE(test::hangsAt(menu, test::sceneFrame(ring)));
    ASSERT_TRUE(downTo(menu, "Show in File Manager"));
    ASSERT_TRUE(choose(menu));
    // No file manager answers on the bus here: the folder holding the package goes to the opener.
    EXPECT_TRUE(test::waitUntil([&] { return fs::exists(dir / "opened"); }, 10000)) << "nothing was shown";
    if (fs::exists(dir / "opened")) {
        EXPECT_EQ(fs::weakly_canonical(test::readFile(dir / "opened")), fs::canonical(package.parent_path()));
    }
    EXPECT_TRUE(test::waitUntil([&] { return window->activeFocusItem() == carousel; }, 5000));

    // Escape goes back to the grid, and the keyboard with it.
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return project->route().isGrid(); }, 5000));
    EXPECT_TRUE(test::waitUntil([&] { return window->activeFocusItem() == shownGrid(); }, 5000))
        << "the focus is on " << test::nameOf(window->activeFocusItem()).toStdString();
}

class KeyedChatMenus : public KeyedMenus {
protected:
    void SetUp() override {
        test::installClaude(dir / "run/bin", recordings, dir / "claude-config");
        // The turn: the prompt, a first word, then it stays open until an interrupt comes.
        test::writeScript(recordings, 1, {"read", test::initLine, test::helloLine, "read", test::resultLine});
    }
    // The tool with its design skill at hand, so the chat sends turns.
    void adjust(AppModel::Options& options) override {
        options.tools = [] { return std::make_unique<test::WindowHarness::SkilledTools>(); };
    }
    // The delegate of the session list's row whose key is `key`.
    QQuickItem* sessionRow(const SessionListModel& list, const QString& key) const {
        QQuickItem* view = test::findItem(window, "sessionRows");
        for (int at = 0; view != nullptr && at < list.rowCount(); ++at) {
            if (list.data(list.index(at), SessionListModel::KeyRole).toString() == key) {
                QQuickItem* slot = nullptr;
                QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, slot), Q_ARG(int, at));
                return slot != nullptr && !slot->childItems().isEmpty() ? slot->childItems().front() : nullptr;
            }
        }
        return nullptr;
    }
    fs::path recordings = dir / "recordings";
};

TEST_F(KeyedChatMenus, TheComposerAndARunningChatsRowOpenTheirMenusByKeys) {
    ASSERT_NO_FATAL_FAILURE(open({"sun"}));
    auto* column = window->findChild<ChatColumn*>();
    ASSERT_NE(column, nullptr);
    const auto chat = [&] { return qobject_cast<AgentSession*>(column->current()); };
    ASSERT_TRUE(test::waitUntil([&] { return chat() != nullptr && chat()->status() == AgentSession::Status::ready; }))
        << "the set's chat did not find its Claude Code";
    QGuiApplication::clipboard()->clear();
    QQuickItem* text = test::findItem(window, "composerText");
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return text->isEnabled(); }));
    ASSERT_TRUE(window->activeFocusItem() == text || tabTo(text));
    test::type(window, "Draw a harbor");

    // The composer's menu, at the text cursor: with nothing selected and nothing to paste, its
    // first entry that does anything is "Select All", and Return chooses it.
    for (const MenuKey key : {MenuKey::shiftF10, MenuKey::menu}) {
        SCOPED_TRACE(test::nameOf(key));
        const QRectF cursor = text->mapRectToScene(text->property("cursorRectangle").toRectF());
        QObject* menu = openBy(key);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), "composerMenu");
        EXPECT_EQ(test::currentEntry(window, menu), "Select All");
        EXPECT_TRUE(test::hangsAt(menu, cursor)) << "the menu hangs under the text cursor";
        escapeBackTo(menu, text);
    }
    QObject* menu = openBy(MenuKey::menu);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(choose(menu));
    EXPECT_EQ(text->property("selectedText").toString(), "Draw a harbor");
    EXPECT_TRUE(test::waitUntil([&] { return window->activeFocusItem() == text; }, 5000));

    // The prompt goes; the turn runs on. The library page lists the chat at work.
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return chat()->busy(); })) << "the turn did not start";
    AgentSession* working = chat();
    project->show(Route::library());
    QObject* listView = nullptr;
    SessionListModel* list = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        listView = window->findChild<QObject*>(QStringLiteral("sessionList"));
        list = listView != nullptr ? qobject_cast<SessionListModel*>(listView->property("model").value<QObject*>()) : nullptr;
        return list != nullptr && list->canStopKey(QStringLiteral("running/%1/").arg(QString::fromStdString(set)));
    })) << "the session list shows no running chat";
    const QString key = QStringLiteral("running/%1/").arg(QString::fromStdString(set));
    test::pump(300);
    QQuickItem* row = sessionRow(*list, key);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(tabTo(row)) << "Tab reaches the running chat's row";
    for (const MenuKey how : {MenuKey::shiftF10, MenuKey::menu}) {
        SCOPED_TRACE(test::nameOf(how));
        menu = openBy(how);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), "runningChatMenu");
        EXPECT_EQ(test::currentEntry(window, menu), "Stop");
        EXPECT_TRUE(test::hangsAt(menu, test::sceneFrame(row)));
        escapeBackTo(menu, row);
    }
    EXPECT_TRUE(working->busy()) << "Escape stopped nothing";
    menu = openBy(MenuKey::menu);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(choose(menu));
    const auto interrupted = [&] {
        return fs::exists(recordings / "stdin-1") &&
               test::readFile(recordings / "stdin-1").find("interrupt") != std::string::npos;
    };
    EXPECT_TRUE(test::waitUntil(interrupted, 10000))
        << "Stop sent Claude Code no interrupt";
    EXPECT_TRUE(test::waitUntil([&] { return !working->busy(); }, 10000)) << "the turn did not end";
}

} // namespace
} // namespace korvanta::app
