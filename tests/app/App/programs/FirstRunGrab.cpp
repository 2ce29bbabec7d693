// A newcomer's first run on a real X server: a fresh home and no recent project. The empty
// state's "Open…" opens the folder chooser; choosing a folder in it (entering "Projects",
// picking "Sunrise", pressing "Open") makes the project and opens it. Then the View menu and
// File ▸ Open Recent are opened. Each step is grabbed into the folder named on the command line:
// first-screen.png, folder-dialog.png, opened-project.png, view-menu.png, open-recent.png.
// Fails when a step does not happen or a grab shows nothing but the canvas.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "TestSupport.hpp"
#include "app/App/WindowTypes.hpp"
#include "app/Look/Look.hpp"
#include "app/Project/ProjectModel.hpp"
#include "core/Store/ProjectStore.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/WindowHarness.hpp"

Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_AppPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_RowsPlugin)

namespace fs = std::filesystem;
using namespace korvanta;

namespace {

QQuickWindow* window = nullptr;
QString output;

// Every item of the window's tree, popups included, depth first.
void walk(QQuickItem* item, const std::function<void(QQuickItem*)>& visit) {
    visit(item);
    for (QQuickItem* child : item->childItems()) {
        walk(child, visit);
    }
}

QQuickItem* find(const std::function<bool(QQuickItem*)>& wanted) {
    QQuickItem* found = nullptr;
    walk(window->contentItem(), [&](QQuickItem* item) {
        if (found == nullptr && item->isVisible() && wanted(item)) {
            found = item;
        }
    });
    return found;
}

QQuickItem* named(const QString& name) {
    return find([&](QQuickItem* item) { return item->objectName() == name; });
}

// A visible control of the class `kind` ("QQuickAbstractButton", "QQuickMenuItem") showing `text`.
QQuickItem* showing(const QString& text, const char* kind) {
    return find([&](QQuickItem* item) { return item->inherits(kind) && item->property("text").toString() == text; });
}

// A row of the folder chooser's list that names `folder`.
QQuickItem* folderRow(const QString& folder) {
    return find([&](QQuickItem* item) {
        return item->objectName() == QLatin1String("folderRow") && item->property("name").toString() == folder;
    });
}

QPoint centre(QQuickItem* item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); }

void click(QQuickItem* item, bool twice = false) {
    QTest::mouseMove(window, centre(item));
    if (twice) {
        QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, centre(item));
    } else {
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre(item));
    }
}

bool fail(const char* what) {
    std::fprintf(stderr, "first run: %s\n", what);
    return false;
}

bool grab(const char* name) {
    test::pump(500);
    const QImage image = window->grabWindow();
    const QString file = output + QStringLiteral("/") + QString::fromLatin1(name) + QStringLiteral(".png");
    if (image.isNull() || !image.save(file)) {
        return fail("a grab could not be written");
    }
    // The first screen is mostly the bare canvas: count every pixel that is not.
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            drawn += image.pixel(x, y) != image.pixel(0, image.height() - 1) ? 1 : 0;
        }
    }
    if (drawn < 2000) {
        return fail("a grab is blank");
    }
    std::printf("grabbed %s (%dx%d)\n", qPrintable(file), image.width(), image.height());
    return true;
}

bool firstRun(test::WindowHarness& harness, const fs::path& home) {
    window = harness.openWindow();
    if (window == nullptr || !QTest::qWaitForWindowExposed(window, korvanta::test::windowWait)) {
        return fail("the main window did not show");
    }
    QQuickItem* open = named(QStringLiteral("openButton"));
    if (open == nullptr) {
        return fail("the empty state has no Open… button");
    }
    if (!grab("first-screen")) {
        return false;
    }

    click(open);
    QObject* dialog = window->findChild<QObject*>(QStringLiteral("folderDialog"));
    if (dialog == nullptr || !test::waitUntil([&] { return dialog->property("visible").toBool(); }, 5000)) {
        return fail("Open… did not open the folder chooser");
    }
    // The chooser starts in the home folder; "Projects" is entered, "Sunrise" picked.
    QQuickItem* projects = nullptr;
    if (!test::waitUntil([&] { return (projects = folderRow(QStringLiteral("Projects"))) != nullptr; }, 5000)) {
        return fail("the chooser does not list the home folder's Projects");
    }
    click(projects, true);
    QQuickItem* sunrise = nullptr;
    if (!test::waitUntil([&] { return (sunrise = folderRow(QStringLiteral("Sunrise"))) != nullptr; }, 5000)) {
        return fail("the chooser did not enter Projects");
    }
    click(sunrise);
    if (!grab("folder-dialog")) {
        return false;
    }
    QQuickItem* accept = showing(QStringLiteral("Open"), "QQuickAbstractButton");
    if (accept == nullptr) {
        return fail("the chooser has no Open button");
    }
    click(accept);
    app::ProjectModel* project = nullptr;
    if (!test::waitUntil([&] {
            project = harness.model().project();
            return project != nullptr && project->loaded() && named(QStringLiteral("gridPage")) != nullptr;
        })) {
        return fail("choosing Sunrise did not open it");
    }
    if (!ProjectStore::exists(home / "Projects/Sunrise")) {
        return fail("Sunrise has no project state");
    }
    // The project screen fades in.
    QQuickItem* screen = named(QStringLiteral("projectScreen"));
    if (screen == nullptr || !test::waitUntil([&] { return screen->opacity() == 1.0; }, 5000)) {
        return fail("the project screen did not fade in");
    }
    if (!grab("opened-project")) {
        return false;
    }

    // Two more projects for the recent list, then Sunrise again in front.
    harness.model().open(harness.makeProject("Moonlight", {"crater"}));
    harness.model().open(harness.makeProject("Starfield", {"nova", "comet"}));
    harness.model().open(home / "Projects/Sunrise");
    test::pump(300);

    // The menus are made the first time the button opens them.
    QQuickItem* menuButton = named(QStringLiteral("menuButton"));
    if (menuButton != nullptr) {
        QMetaObject::invokeMethod(menuButton, "activated");
    }
    QObject* root = window->findChild<QObject*>(QStringLiteral("rootMenu"));
    if (root == nullptr || menuButton == nullptr) {
        return fail("the window menu is missing");
    }
    auto openSubmenu = [&](const QString& title) -> QObject* {
        QQuickItem* row = showing(title, "QQuickMenuItem");
        if (row == nullptr) {
            return nullptr;
        }
        QTest::mouseMove(window, centre(row));
        click(row);
        QObject* sub = row->property("subMenu").value<QObject*>();
        return sub != nullptr && test::waitUntil([&] { return sub->property("opened").toBool(); }, 3000) ? sub : nullptr;
    };
    if (!test::waitUntil([&] { return root->property("opened").toBool(); }, 3000)) {
        return fail("the window menu did not open");
    }
    if (openSubmenu(QStringLiteral("View")) == nullptr) {
        return fail("the View menu did not open");
    }
    if (!grab("view-menu")) {
        return false;
    }
    QMetaObject::invokeMethod(root, "dismiss");
    test::waitUntil([&] { return !root->property("visible").toBool(); }, 3000);
    QMetaObject::invokeMethod(menuButton, "activated");
    if (!test::waitUntil([&] { return root->property("opened").toBool(); }, 3000)) {
        return fail("the window menu did not open again");
    }
    QObject* file = openSubmenu(QStringLiteral("File"));
    if (file == nullptr || openSubmenu(QStringLiteral("Open Recent")) == nullptr) {
        return fail("File ▸ Open Recent did not open");
    }
    return grab("open-recent");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: first_run_grab OUTPUT-FOLDER\n");
        return 2;
    }
    // A fresh home, before anything reads it: the chooser starts there.
    test::TempDir dir;
    const fs::path home = dir.path() / "home";
    fs::create_directories(home / "Projects/Sunrise");
    fs::create_directories(home / "Documents");
    setenv("HOME", home.c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
        unsetenv(name);
    }
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
    output = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(output);
    app::Look::prepare();
    app::WindowTypes::registerTypes();
    bool done = false;
    {
        test::WindowHarness harness(dir.path() / "run");
        done = firstRun(harness, home);
    }
    return done ? 0 : 1;
}
