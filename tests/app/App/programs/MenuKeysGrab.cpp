// Every context menu of the project window opened from the keyboard, in the real main window on a
// real X server: the selected grid icon's (the Menu key), the checked batch's, a sidebar set's, an
// archived set's and an archived icon's, the detail view's concept and build slots', the
// composer's and a running chat's row in the session list (Claude Code the scripted stand-in). Each is reached with Tab
// or the arrows as a keyboard user goes, opened with Shift+F10 or the Menu key, and must open at
// its item with its first entry current; the window is then grabbed into the folder named on the
// command line as menu-<where>.png, and Escape must give the focus back to the item. Also grabbed:
// the rename dialog that F2 opens on a set (rename-f2.png), the detail view's slot ringed by the
// keyboard (detail-ring.png) and the empty Favorites page's hint (favorites-hint.png). Return on
// the running chat's "Stop" must stop its turn. Fails when a step does not do what it should.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "TestSupport.hpp"
#include "app/App/ChatColumn.hpp"
#include "app/App/WindowTypes.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/History/SessionListModel.hpp"
#include "app/Library/IconGridPage.hpp"
#include "app/Look/Look.hpp"
#include "app/Project/ProjectModel.hpp"
#include "core/Store/ProjectStore.hpp"
#include "tests/app/Support/ClaudeChat.hpp"
#include "tests/app/Support/DrawnImage.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/FinishedBuild.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/KeyedMenus.hpp"
#include "tests/app/Support/WindowHarness.hpp"

Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_AppPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_RowsPlugin)

namespace {

namespace fs = std::filesystem;
using namespace korvanta;
using test::MenuKey;

int status = 0;
QString output;
QQuickWindow* window = nullptr;

bool fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    status = 1;
    return false;
}

bool save(const QString& name) {
    test::pump(400);
    const QImage image = window->grabWindow();
    const QString path = output + QLatin1Char('/') + name + QStringLiteral(".png");
    if (image.isNull() || !image.save(path) || !test::looksDrawn(image)) {
        return fail("could not grab " + path.toStdString());
    }
    std::printf("grabbed %s\n", qPrintable(path));
    return true;
}

bool tabTo(const QQuickItem* item) {
    for (int press = 0; item != nullptr && press < 200 && window->activeFocusItem() != item; ++press) {
        QTest::keyClick(window, Qt::Key_Tab);
        test::pump(10);
    }
    return item != nullptr && window->activeFocusItem() == item;
}

QQuickItem* shown(const char* name) {
    QQuickItem* found = nullptr;
    for (QQuickItem* item : test::findItems(window->contentItem(), QString::fromLatin1(name))) {
        if (test::showing(item)) {
            found = item;
        }
    }
    return found;
}

// Opens the menu of `item` (which has the focus) with `key`; it must open within `at` with its
// first entry `first` current. Grabbed as menu-<where>.png. The open menu, or none.
QObject* openMenu(QQuickItem* item, MenuKey key, const QRectF& at, const QString& first, const char* where) {
    if (window->activeFocusItem() != item) {
        fail(std::string(where) + ": the item does not have the focus");
        return nullptr;
    }
    test::press(window, key);
    QObject* menu = nullptr;
    if (!test::waitUntil([&] { return (menu = test::shownMenu(window)) != nullptr; }, 5000)) {
        fail(std::string(where) + ": " + test::nameOf(key) + " opened no menu");
        return nullptr;
    }
    test::pump(100);
    if (test::currentEntry(window, menu) != first) {
        fail(std::string(where) + ": the current entry is \"" + test::currentEntry(window, menu).toStdString() +
             "\", not \"" + first.toStdString() + "\"");
    }
    if (!test::hangsAt(menu, at)) {
        const QRectF frame = test::menuFrame(menu);
        fail(std::string(where) + ": the menu opened at " + std::to_string(frame.x()) + "," + std::to_string(frame.y()) +
             ", away from its item");
    }
    save(QStringLiteral("menu-") + QString::fromLatin1(where));
    return menu;
}

// Escape closes the menu and gives the focus back to `item`.
void escape(QObject* menu, QQuickItem* item, const char* where) {
    if (menu == nullptr) {
        return;
    }
    QTest::keyClick(window, Qt::Key_Escape);
    if (!test::waitUntil([&] { return !menu->property("visible").toBool() && window->activeFocusItem() == item; }, 5000)) {
        fail(std::string(where) + ": Escape did not give the focus back to the item");
    }
}

bool downTo(QObject* menu, const QString& title) {
    for (int press = 0; press < 16 && test::currentEntry(window, menu) != title; ++press) {
        QTest::keyClick(window, Qt::Key_Down);
        test::pump(20);
    }
    return test::currentEntry(window, menu) == title || fail("the menu has no entry " + title.toStdString());
}

bool choose(QObject* menu) {
    QTest::keyClick(window, Qt::Key_Return);
    return test::waitUntil([&] { return !menu->property("visible").toBool(); }, 5000) || fail("Return kept the menu open");
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: menu_keys_grab OUTPUT-FOLDER\n");
        return 2;
    }
    output = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(output);
    app::Look::prepare();
    app::WindowTypes::registerTypes();

    test::TempDir dir;
    // Claude Code is the scripted stand-in: a turn's prompt, a first word, then it runs on until
    // an interrupt comes.
    const fs::path recordings = dir.path() / "recordings";
    test::installClaude(dir.path() / "bin", recordings, dir.path() / "claude-config");
    test::writeScript(recordings, 1, {"read", test::initLine, test::helloLine, "read", test::resultLine});
    test::WindowHarness harness(dir.path(), [](app::AppModel::Options& options) {
        options.tools = [] { return std::make_unique<test::WindowHarness::SkilledTools>(); };
    });
    const fs::path folder = harness.makeProject("Sunrise", {"sun", "moon", "star", "comet", "cloud"});
    std::string set;
    {
        ProjectStore store(folder);
        set = store.readSets().front().id;
        store.renameSet(set, "Sunrise");
        store.setArchived(set, "comet", true);
        store.setSetArchived(store.createSet("Old weather").id, true);
        test::addFinishedBuild(store, set, "sun", "main");
    }
    harness.model().open(folder);
    app::ProjectModel* project = harness.model().project();
    window = project != nullptr ? harness.openWindow() : nullptr;
    if (window == nullptr) {
        std::fprintf(stderr, "the main window did not load\n");
        return 1;
    }
    window->resize(1200, 800);
    window->requestActivate();
    if (!test::waitUntil([&] { return project->loaded() && window->isExposed(); }) ||
        !QTest::qWaitForWindowActive(window, test::windowWait)) {
        std::fprintf(stderr, "the window did not show\n");
        return 1;
    }
    project->setGridSort(IconSort::oldest);

    // The empty Favorites page says how to favour an icon, with the pointer and with the keys.
    project->show(app::Route::favorites());
    test::waitUntil([&] { return shown("emptySet") != nullptr; });
    QTest::mouseMove(window, QPoint(5, 790));
    save(QStringLiteral("favorites-hint"));

    // 1. The set's grid: Tab to it selects the first icon; Right moves on; the Menu key.
    project->show(app::Route::ofSet(set));
    QQuickItem* grid = nullptr;
    app::IconGridPage* page = nullptr;
    if (!test::waitUntil([&] {
            grid = shown("iconGrid");
            page = grid != nullptr ? qobject_cast<app::IconGridPage*>(grid->property("page").value<QObject*>()) : nullptr;
            return page != nullptr && page->iconCount() == 4;
        })) {
        fail("the set's grid did not show its four live icons");
        return status;
    }
    test::pump(600);
    QQuickItem* hover = grid->findChild<QQuickItem*>(QStringLiteral("gridHover"));
    const auto thumb = [&](int row) { return page->thumbFrame(row).translated(hover->mapToScene({0, 0})); };
    if (!tabTo(grid)) {
        fail("Tab does not reach the grid");
        return status;
    }
    QTest::keyClick(window, Qt::Key_Right);
    test::pump(300);
    QObject* menu = openMenu(grid, MenuKey::menu, thumb(page->selectedRow()), QStringLiteral("Open"), "grid");
    escape(menu, grid, "grid");

    // 2. The batch: "Select" from the icon's menu, then Shift+F10.
    test::press(window, MenuKey::shiftF10);
    if (test::waitUntil([&] { return (menu = test::shownMenu(window)) != nullptr; }, 5000) &&
        downTo(menu, QStringLiteral("Select")) && choose(menu) &&
        test::waitUntil([&] { return project->checked().has_value() && window->activeFocusItem() == grid; }, 5000)) {
        test::pump(300);
        menu = openMenu(grid, MenuKey::shiftF10, thumb(page->selectedRow()), QStringLiteral("Duplicate 1 Icon"), "batch");
        escape(menu, grid, "batch");
        QTest::keyClick(window, Qt::Key_Escape);
        test::waitUntil([&] { return !project->checked().has_value(); }, 3000);
    } else {
        fail("batch: \"Select\" did not start checking");
    }

    // 3. The sidebar's set row: Shift+F10, then F2.
    QQuickItem* setRow = test::findItem(window->contentItem(), QStringLiteral("set:") + QString::fromStdString(set));
    if (!tabTo(setRow)) {
        fail("Tab does not reach the set's row");
    } else {
        menu = openMenu(setRow, MenuKey::shiftF10, test::sceneFrame(setRow), QStringLiteral("Archive Set"), "set");
        escape(menu, setRow, "set");
        QTest::keyClick(window, Qt::Key_F2);
        QQuickItem* field = nullptr;
        if (!test::waitUntil([&] { return (field = shown("renameField")) != nullptr && window->activeFocusItem() == field; }, 5000)) {
            fail("F2 on the set's row opened no rename dialog");
        } else {
            save(QStringLiteral("rename-f2"));
            QTest::keyClick(window, Qt::Key_Escape);
            if (!test::waitUntil([&] { return window->activeFocusItem() == setRow; }, 5000)) {
                fail("Escape from the rename dialog did not give the focus back to the row");
            }
        }
    }

    // 4. The archive page: its set chip and its icon.
    QQuickItem* archivedRow = test::findItem(window, "archivedRow");
    if (tabTo(archivedRow)) {
        QTest::keyClick(window, Qt::Key_Space);
    }
    QQuickItem* archiveGrid = nullptr;
    QQuickItem* chip = nullptr;
    if (!test::waitUntil([&] {
            archiveGrid = shown("iconGrid");
            chip = shown("archivedSet");
            return project->route().kind == app::Route::Kind::archived && archiveGrid != nullptr && chip != nullptr &&
                   archiveGrid != grid;
        })) {
        fail("Space on the Archived row did not show the archive page");
        return status;
    }
    test::pump(600);
    if (!tabTo(chip)) {
        fail("Tab does not reach the archived set");
    } else {
        menu = openMenu(chip, MenuKey::shiftF10, test::sceneFrame(chip), QStringLiteral("Restore Set"), "archived-set");
        escape(menu, chip, "archived-set");
    }
    auto* archivePage = qobject_cast<app::IconGridPage*>(archiveGrid->property("page").value<QObject*>());
    QQuickItem* archiveHover = archiveGrid->findChild<QQuickItem*>(QStringLiteral("gridHover"));
    if (!tabTo(archiveGrid)) {
        fail("Tab does not reach the archive page's grid");
    } else {
        test::pump(300);
        const QRectF at = archivePage->thumbFrame(archivePage->selectedRow()).translated(archiveHover->mapToScene({0, 0}));
        menu = openMenu(archiveGrid, MenuKey::menu, at, QStringLiteral("Open"), "archived-icon");
        escape(menu, archiveGrid, "archived-icon");
    }

    // 5. The detail view of the sun: Return on it in the set's grid, Tab to the carousel.
    // The set's page is made anew (the archive page's goes once the event loop has turned).
    project->show(app::Route::ofSet(set));
    const auto setGrid = [&] {
        const QList<QQuickItem*> grids = test::findItems(window->contentItem(), QStringLiteral("iconGrid"));
        grid = grids.size() == 1 && test::showing(grids.front()) ? grids.front() : nullptr;
        page = grid != nullptr ? qobject_cast<app::IconGridPage*>(grid->property("page").value<QObject*>()) : nullptr;
        return project->route().kind == app::Route::Kind::set && page != nullptr && page->iconCount() == 4;
    };
    test::waitUntil(setGrid);
    test::pump(600);
    if (!setGrid()) {
        fail("the set's grid did not come back");
        return status;
    }
    QQuickItem* carousel = test::findItem(window, "carousel");
    if (!tabTo(grid)) {
        fail("Tab does not reach the set's grid again");
        return status;
    }
    for (int press = 0; press < 8 && page->selectedRow() > 0; ++press) {
        QTest::keyClick(window, Qt::Key_Left);
    }
    QTest::keyClick(window, Qt::Key_Return);
    if (!test::waitUntil([&] { return project->route().kind == app::Route::Kind::icon && test::showing(carousel); }, 5000)) {
        fail("Return on the sun did not open it (selected row " + std::to_string(page->selectedRow()) + ", route " +
             std::to_string(static_cast<int>(project->route().kind)) + ")");
        return status;
    }
    test::pump(1000);
    QQuickItem* ring = test::findItem(test::findItem(window, "detailView"), QStringLiteral("selectionRing"));
    if (!tabTo(carousel) || ring == nullptr || !test::waitUntil([&] { return test::showing(ring); }, 3000)) {
        fail("Tab does not reach the carousel, or its slot shows no ring");
    } else {
        save(QStringLiteral("detail-ring"));
        menu = openMenu(carousel, MenuKey::shiftF10, test::sceneFrame(ring), QStringLiteral("Show Prompt"), "detail-concept");
        escape(menu, carousel, "detail-concept");
        QTest::keyClick(window, Qt::Key_Down);
        test::pump(1200);
        menu = openMenu(carousel, MenuKey::menu, test::sceneFrame(ring), QStringLiteral("Open Package"), "detail-build");
        escape(menu, carousel, "detail-build");
    }
    QTest::keyClick(window, Qt::Key_Escape);
    test::waitUntil([&] { return project->route().isGrid(); }, 5000);

    // 6. The composer of the set's chat: typed text, then Shift+F10 at the text cursor; "Select
    // All" chosen with Return.
    project->show(app::Route::ofSet(set));
    auto* column = window->findChild<app::ChatColumn*>();
    const auto chat = [&] { return column != nullptr ? qobject_cast<app::AgentSession*>(column->current()) : nullptr; };
    if (!test::waitUntil([&] { return chat() != nullptr && chat()->status() == app::AgentSession::Status::ready; })) {
        fail("the set's chat did not find its Claude Code");
        return status;
    }
    QQuickItem* text = nullptr;
    if (!test::waitUntil([&] { return (text = shown("composerText")) != nullptr && text->isEnabled(); }) ||
        !(window->activeFocusItem() == text || tabTo(text))) {
        fail("Tab does not reach the composer");
        return status;
    }
    test::type(window, "A rounder sun");
    test::pump(200);
    const QRectF cursor = text->mapRectToScene(text->property("cursorRectangle").toRectF());
    menu = openMenu(text, MenuKey::shiftF10, cursor, QStringLiteral("Select All"), "composer");
    if (menu != nullptr && choose(menu) &&
        !test::waitUntil([&] { return text->property("selectedText").toString() == QStringLiteral("A rounder sun"); }, 3000)) {
        fail("Select All chosen with Return selected nothing");
    }

    // 7. The prompt goes and the turn runs on: the library page's session list shows the chat at
    // work, and its row's "Stop", chosen with Return, reaches Claude Code.
    QTest::keyClick(window, Qt::Key_Return);
    app::AgentSession* working = nullptr;
    if (!test::waitUntil([&] { return (working = chat()) != nullptr && working->busy(); })) {
        fail("the turn did not start");
        return status;
    }
    project->show(app::Route::library());
    const QString key = QStringLiteral("running/%1/").arg(QString::fromStdString(set));
    app::SessionListModel* list = nullptr;
    int runningRow = -1;
    if (!test::waitUntil([&] {
            QObject* listView = window->findChild<QObject*>(QStringLiteral("sessionList"));
            list = listView != nullptr ? qobject_cast<app::SessionListModel*>(listView->property("model").value<QObject*>())
                                       : nullptr;
            for (int at = 0; list != nullptr && at < list->rowCount(); ++at) {
                if (list->data(list->index(at), app::SessionListModel::KeyRole).toString() == key && list->canStopKey(key)) {
                    runningRow = at;
                    return true;
                }
            }
            return false;
        })) {
        fail("the session list shows no running chat");
        return status;
    }
    test::pump(600);
    QQuickItem* rows = test::findItem(window, "sessionRows");
    QQuickItem* slot = nullptr;
    QMetaObject::invokeMethod(rows, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, slot), Q_ARG(int, runningRow));
    QQuickItem* row = slot != nullptr && !slot->childItems().isEmpty() ? slot->childItems().front() : nullptr;
    if (!tabTo(row)) {
        fail("Tab does not reach the running chat's row");
    } else {
        menu = openMenu(row, MenuKey::menu, test::sceneFrame(row), QStringLiteral("Stop"), "chat-row");
        const auto interrupted = [&] {
            return fs::exists(recordings / "stdin-1") &&
                   test::readFile(recordings / "stdin-1").find("interrupt") != std::string::npos;
        };
        if (menu != nullptr && choose(menu) &&
            !(test::waitUntil(interrupted, 10000) && test::waitUntil([&] { return !working->busy(); }, 10000))) {
            fail("Stop chosen with Return did not stop the turn");
        }
    }
    return status;
}
