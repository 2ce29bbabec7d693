// The grid's context menus act on the icon they were opened for, in the real main window on a real
// X server, while the real korvanta tool changes the grid beside it: a menu opened with a right
// click on an icon stays that icon's when a render started from another process puts its
// placeholder ahead of it, and "Archive", chosen with a click, archives that icon and not the one
// now in its old cell; on the archive page an icon archived from another process comes ahead of
// the icon whose menu is open, and "Delete…" asks about the right icon and deletes only it; an
// icon that leaves the page takes its open menu with it, and nothing falls on the icon after it. Grabs land in the folder named on the
// command line: menu-placeholder-ahead.png (the open menu after the placeholder came),
// menu-archive-ahead.png and menu-delete-question.png. Fails when a step does not do what it
// should. Last, an archived set's "Delete Set…" question stays up while a render from a terminal
// lands in the set; confirming it deletes nothing and says why: set-delete-changed.png.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "TestSupport.hpp"
#include "app/App/WindowTypes.hpp"
#include "app/Library/ArchivePage.hpp"
#include "app/Library/GridHover.hpp"
#include "app/Library/IconGridPage.hpp"
#include "app/Look/Look.hpp"
#include "app/Project/ProjectModel.hpp"
#include "tests/app/Support/DrawnImage.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/MenuEntry.hpp"
#include "tests/app/Support/ToolBeside.hpp"
#include "tests/app/Support/WindowHarness.hpp"

Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_AppPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_RowsPlugin)

namespace {

using namespace korvanta;
namespace fs = std::filesystem;

int status = 0;

bool fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    status = 1;
    return false;
}

bool save(const QImage& image, const QString& path) {
    if (image.isNull() || !image.save(path) || !test::looksDrawn(image)) {
        return fail("could not grab " + path.toStdString());
    }
    std::printf("grabbed %s (%dx%d)\n", qPrintable(path), image.width(), image.height());
    return true;
}

// Five icons, oldest first: Sun, Moon, Cloud, Rain, Snow; each a disc on a plate of its own colour.
fs::path makeProject(const fs::path& dir, std::string& set) {
    const fs::path folder = dir / "Weather";
    fs::create_directories(folder);
    ProjectStore store(folder);
    store.create();
    set = store.readSets().front().id;
    const std::vector<std::pair<std::string, QColor>> icons = {{"Sun", QColor(240, 170, 40)},
                                                               {"Moon", QColor(120, 130, 200)},
                                                               {"Cloud", QColor(90, 170, 220)},
                                                               {"Rain", QColor(60, 120, 200)},
                                                               {"Snow", QColor(200, 210, 230)}};
    std::int64_t created = 1'700'000'000;
    for (const auto& [title, colour] : icons) {
        QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(24, 24, 208, 208), 48, 48);
        painter.setBrush(colour.lighter(160));
        painter.drawEllipse(QPointF(128, 128), 56, 56);
        painter.end();
        const fs::path render = dir / "renders" / (title + ".png");
        fs::create_directories(render.parent_path());
        image.save(QString::fromStdString(render.string()));
        ProjectStore::AddIconArguments arguments;
        arguments.set = set;
        arguments.slug = QString::fromStdString(title).toLower().toStdString();
        arguments.title = title;
        arguments.prompt = "a " + arguments.slug;
        arguments.by = "claude-code";
        arguments.image = render;
        arguments.imageInfo = ImageInfo{256, 256, true};
        arguments.created = Date(std::chrono::seconds(created++));
        store.addIcon(arguments);
    }
    // An archived set, empty, which the archive page offers to delete.
    const std::string old = store.createSet("Old Weather").id;
    store.setSetArchived(old, true);
    return folder;
}

// One library grid of the window, by the grid item's name, with its page, hover and menu.
struct Grid {
    QQuickItem* item = nullptr;
    app::IconGridPage* page = nullptr;
    app::GridHover* hover = nullptr;
    QObject* menu = nullptr;

    static Grid find(QQuickWindow* window, const char* name) {
        Grid grid;
        for (QQuickItem* item : test::findItems(window->contentItem(), QString::fromLatin1(name))) {
            if (test::showing(item)) {
                grid.item = item;
            }
        }
        if (grid.item != nullptr) {
            grid.page = qobject_cast<app::IconGridPage*>(grid.item->property("page").value<QObject*>());
            grid.hover = grid.item->findChild<app::GridHover*>();
            grid.menu = grid.item->findChild<QObject*>(QStringLiteral("gridMenu"));
        }
        return grid;
    }
    bool ready() const { return page != nullptr && hover != nullptr && menu != nullptr; }

    int rowOf(const std::string& id) const { return page->rowOf(id); }
    // The middle of the icon's thumbnail in the window.
    QPoint point(const std::string& id) const {
        return hover->mapToScene(page->thumbFrame(rowOf(id)).center()).toPoint();
    }
    bool menuOpen() const { return menu->property("opened").toBool(); }
};

// A right click on the icon's cell, as a user makes it; whether its menu opened for that icon.
bool rightClick(QQuickWindow* window, const Grid& grid, const std::string& id) {
    const QPoint at = grid.point(id);
    QTest::mouseMove(window, at);
    QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, at);
    if (!test::waitUntil([&] { return grid.menuOpen(); }, 5000)) {
        return fail("a right click on " + id + " opened no menu");
    }
    if (grid.page->menuIcon().toStdString() != id) {
        return fail("the menu opened on " + id + " is for " + grid.page->menuIcon().toStdString());
    }
    test::pump(300);
    return true;
}

// A click on the open menu's item of that title.
bool choose(QQuickWindow* window, const Grid& grid, const QString& title) {
    QQuickItem* entry = test::menuEntry(grid.menu, title);
    if (entry == nullptr || !test::showing(entry)) {
        return fail("the open menu shows no " + title.toStdString());
    }
    test::clickItem(window, entry);
    if (!test::waitUntil([&] { return !grid.menu->property("visible").toBool(); }, 5000)) {
        return fail("the menu stayed open after " + title.toStdString());
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: library_menus_grab OUTPUT_FOLDER\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(output);
    app::Look::prepare();
    app::WindowTypes::registerTypes();

    test::TempDir dir;
    std::string set;
    const fs::path folder = makeProject(dir.path(), set);
    const auto id = [&](const char* slug) { return set + "/" + slug; };
    test::WindowHarness harness(dir.path());
    harness.model().open(folder);
    app::ProjectModel* project = harness.model().project();
    if (project == nullptr) {
        std::fprintf(stderr, "the project did not open\n");
        return 1;
    }
    project->setGridSort(IconSort::newest);
    QQuickWindow* window = harness.openWindow();
    if (window == nullptr) {
        std::fprintf(stderr, "the main window did not load\n");
        return 1;
    }
    window->resize(1100, 760);
    if (!test::waitUntil([&] { return project->loaded() && window->isExposed(); })) {
        std::fprintf(stderr, "the window did not show\n");
        return 1;
    }
    project->show(app::Route::ofSet(set));
    Grid grid;
    if (!test::waitUntil([&] {
            grid = Grid::find(window, "iconGrid");
            return grid.ready() && grid.page->iconCount() == 5;
        })) {
        std::fprintf(stderr, "the set's grid did not show its five icons\n");
        return 1;
    }
    test::pump(600);
    test::ToolBeside tool(dir.path() / "tool-home", folder);
    const auto iconFolder = [&](const char* slug) { return project->icon(set, slug)->folder; };
    const auto archived = [&](const char* slug) {
        const auto icon = project->icon(set, slug);
        return icon && icon->icon.archived;
    };

    // 1. The menu of Cloud, then a render from a terminal beside the window: its placeholder
    // comes first, and Rain now stands in Cloud's old cell. "Archive" archives Cloud.
    if (rightClick(window, grid, id("cloud"))) {
        const int opened = grid.rowOf(id("cloud"));
        tool.close();
        QProcess render;
        tool.start(render, {"generate", "--set", QString::fromStdString(set), "--slug", "hail", "--title", "Hail",
                            "--prompt", "hail"});
        if (!test::waitUntil([&] { return grid.page->lead() == 1 || render.state() == QProcess::NotRunning; }, 120000) ||
            grid.page->lead() != 1) {
            fail("the render shows no placeholder (" + test::ToolBeside::ending(render) + ")");
        }
        const auto now = grid.page->iconAt(opened);
        if (!now || now->id != id("rain")) {
            fail("the placeholder did not put Rain in Cloud's cell");
        }
        test::pump(400);
        if (!grid.menuOpen()) {
            fail("the menu closed when a placeholder came ahead of its icon");
        }
        save(window->grabWindow(), output + "/menu-placeholder-ahead.png");
        if (choose(window, grid, QStringLiteral("Archive"))) {
            if (!test::waitUntil([&] { return archived("cloud"); }, 20000)) {
                fail("Archive did not archive Cloud, the icon its menu was opened for");
            }
            test::pump(300);
            for (const char* other : {"rain", "snow", "moon", "sun"}) {
                if (archived(other)) {
                    fail(std::string("Archive archived ") + other + " too");
                }
            }
        }
        tool.open();
        if (!test::waitUntil([&] { return render.state() == QProcess::NotRunning; }, 120000) ||
            render.exitStatus() != QProcess::NormalExit || render.exitCode() != 0) {
            fail("the render beside the window failed: " + test::ToolBeside::ending(render));
        }
        test::ToolBeside::reap(render);
    }

    // 2. The archive page, as a user goes there: the menu of Cloud, then Snow archived from a
    // terminal comes ahead of it. "Delete…" asks about Cloud and deletes Cloud alone.
    test::clickItem(window, test::findItem(window, "archivedRow"));
    Grid archive;
    app::ArchivePage* archivePage = nullptr;
    if (!test::waitUntil([&] {
            archive = Grid::find(window, "iconGrid");
            archivePage = window->findChild<app::ArchivePage*>();
            return archive.ready() && archive.page != grid.page && archivePage != nullptr &&
                   archive.page->iconCount() == 1 && archive.rowOf(id("cloud")) == 0;
        })) {
        fail("the archive page did not show Cloud alone (" +
             (archive.ready() ? std::to_string(archive.page->iconCount()) + " icons" : std::string("no grid")) + ")");
        return status;
    }
    test::pump(600);
    const fs::path cloudFolder = iconFolder("cloud");
    const fs::path snowFolder = iconFolder("snow");
    if (rightClick(window, archive, id("cloud"))) {
        QProcess archiving;
        tool.start(archiving, {"icon", "archive", QString::fromStdString(id("snow"))});
        if (!archiving.waitForFinished(120000) || archiving.exitCode() != 0) {
            fail("korvanta icon archive failed: " + test::ToolBeside::ending(archiving));
        }
        if (!test::waitUntil([&] { return archive.rowOf(id("snow")) == 0 && archive.rowOf(id("cloud")) == 1; }, 20000)) {
            fail("Snow, archived beside the window, did not come ahead of Cloud");
        }
        test::pump(400);
        if (!archive.menuOpen()) {
            fail("the menu closed when an icon came ahead of its own");
        }
        save(window->grabWindow(), output + "/menu-archive-ahead.png");
        if (choose(window, archive, QStringLiteral("Delete\u2026"))) {
            QQuickItem* confirm = nullptr;
            if (!test::waitUntil([&] {
                    confirm = test::findItem(window, "confirmButton");
                    return archivePage->askingIcons() && confirm != nullptr && test::showing(confirm);
                })) {
                fail("Delete… asked nothing");
            } else {
                if (archivePage->iconsTitle() != QStringLiteral("Delete \"Cloud\"?")) {
                    fail("the question reads " + archivePage->iconsTitle().toStdString() + ", not about Cloud");
                }
                test::pump(400);
                save(window->grabWindow(), output + "/menu-delete-question.png");
                test::clickItem(window, confirm);
                if (!test::waitUntil([&] { return !fs::exists(cloudFolder); }, 20000)) {
                    fail("Delete left Cloud's folder");
                }
                test::pump(300);
                if (!fs::exists(snowFolder) || !project->icon(set, "snow")) {
                    fail("Delete took Snow, the icon now in Cloud's old cell");
                }
            }
        }
    }

    // 3. An icon that leaves the page takes its open menu with it: with Sun archived too, Snow's
    // menu, then Snow restored from a terminal.
    {
        QProcess archiving;
        tool.start(archiving, {"icon", "archive", QString::fromStdString(id("sun"))});
        if (!archiving.waitForFinished(120000) || archiving.exitCode() != 0) {
            fail("korvanta icon archive failed: " + test::ToolBeside::ending(archiving));
        }
    }
    if (test::waitUntil([&] { return archive.rowOf(id("snow")) == 0 && archive.rowOf(id("sun")) == 1; }) &&
        rightClick(window, archive, id("snow"))) {
        QProcess restoring;
        tool.start(restoring, {"icon", "unarchive", QString::fromStdString(id("snow"))});
        if (!restoring.waitForFinished(120000) || restoring.exitCode() != 0) {
            fail("korvanta icon unarchive failed: " + test::ToolBeside::ending(restoring));
        }
        if (!test::waitUntil([&] { return archive.rowOf(id("snow")) == -1; }, 20000)) {
            fail("Snow, restored beside the window, stayed on the archive page");
        } else if (!test::waitUntil([&] { return !archive.menu->property("visible").toBool(); }, 5000)) {
            fail("the menu of Snow stayed open after Snow left the page");
        } else if (archive.rowOf(id("sun")) != 0) {
            fail("Sun did not take Snow's cell");
        }
    }

    // 4. An archived set's "Delete Set…" asks about it as it is (empty); a render from a terminal
    // lands in it while the question is up. "Delete Set" then deletes nothing and the window says why.
    {
        std::string oldSet;
        for (const auto& entry : archivePage->sets().entries()) {
            if (entry.title == "Old Weather") {
                oldSet = entry.id;
            }
        }
        QQuickItem* chip = nullptr;
        for (QQuickItem* item : test::findItems(window->contentItem(), QStringLiteral("archivedSet"))) {
            if (test::showing(item)) {
                chip = item;
            }
        }
        // The archive page's set menu (the sidebar has one of that name too).
        QObject* setMenu = nullptr;
        for (QObject* menu : window->findChildren<QObject*>(QStringLiteral("setMenu"))) {
            if (menu->property("content").value<QObject*>() == archivePage->setMenu()) {
                setMenu = menu;
            }
        }
        if (oldSet.empty() || chip == nullptr || setMenu == nullptr) {
            fail("the archive page shows no Old Weather chip with a menu");
            return status;
        }
        const QPoint at = chip->mapToScene(QPointF(chip->width() / 2, chip->height() / 2)).toPoint();
        QTest::mouseMove(window, at);
        QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, at);
        QQuickItem* entry = nullptr;
        if (!test::waitUntil([&] {
                entry = test::menuEntry(setMenu, QStringLiteral("Delete Set\u2026"));
                return setMenu->property("opened").toBool() && entry != nullptr && test::showing(entry);
            }, 5000)) {
            fail("the set's menu shows no Delete Set…");
            return status;
        }
        test::pump(200);
        test::clickItem(window, entry);
        QQuickItem* confirm = nullptr;
        if (!test::waitUntil([&] {
                confirm = nullptr;
                for (QQuickItem* button : test::findItems(window->contentItem(), QStringLiteral("confirmButton"))) {
                    if (test::showing(button)) {
                        confirm = button;
                    }
                }
                return archivePage->askingSet() && confirm != nullptr &&
                       archivePage->setMessage().startsWith(QStringLiteral("This deletes the set's folder"));
            })) {
            fail("Delete Set… asked nothing about the empty Old Weather");
            return status;
        }
        QProcess render;
        tool.start(render, {"generate", "--set", QString::fromStdString(oldSet), "--slug", "drizzle", "--title",
                            "Drizzle", "--prompt", "drizzle"});
        if (!render.waitForFinished(120000) || render.exitCode() != 0) {
            fail("the render into Old Weather failed: " + test::ToolBeside::ending(render));
        }
        test::pump(400);
        test::clickItem(window, confirm);
        // The window may have heard of the new icon by now, or not: the store's own check says so.
        if (!test::waitUntil([&] {
                const auto said = project->notice();
                return said && (said->starts_with("Couldn't delete Old Weather: ") ||
                                said->find("Nothing was deleted") != std::string::npos);
            }, 20000)) {
            fail("Delete Set gave no word after the set changed");
        }
        test::pump(300);
        if (!fs::exists(folder / ".korvanta" / "sets" / oldSet / "drizzle")) {
            fail("Delete Set deleted Old Weather although a render had landed in it");
        }
        // The notice says why, over the page.
        QQuickItem* panel = nullptr;
        if (!test::waitUntil([&] {
                panel = nullptr;
                for (QQuickItem* item : test::findItems(window->contentItem(), QStringLiteral("noticePanel"))) {
                    if (test::showing(item) && item->opacity() == 1.0) {
                        panel = item;
                    }
                }
                return panel != nullptr;
            }, 5000)) {
            fail("the window shows no notice after Delete Set deleted nothing");
        }
        save(window->grabWindow(), output + "/set-delete-changed.png");
    }
    return status;
}
