// Tab alone through the real windows on a real X server: the walkthrough's checklist page, the
// project window with a small project, each page of the settings window and the folder chooser.
// After each Tab the window is grabbed into the folder named on the command line, as
// <screen>-<nn>.png (walkthrough, walkthrough-resultsStep, walkthrough-thanksStep, project,
// settings-general, settings-imageModel, settings-about, chooser), and the item with the focus is printed beside the file's name.
// Fails when a Tab leaves the focus nowhere or shows no ring.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "TestSupport.hpp"
#include "app/App/WindowTypes.hpp"
#include "app/Look/Look.hpp"
#include "app/Project/ProjectModel.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/WindowHarness.hpp"

// These macros pull in the QML plugins that are linked statically into the program. Without them
// the linker can drop a plugin nothing else refers to, and its QML module would then fail to
// import at run time.
Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_AppPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_RowsPlugin)

namespace fs = std::filesystem;
using namespace korvanta;

namespace {

// Set once in main, before either walk starts, and read by every grab. It holds no trailing slash
// of its own making, as grab adds the separator.
QString output;

// Returns false so that a caller can report and give up in one return statement.
bool fail(const char* what) {
    std::fprintf(stderr, "focus walk: %s\n", what);
    return false;
}

// Prefers the object name and falls back to the class name. An item without a text property yields
// an empty string, so only the name is printed; a button named primaryButton that reads Next gives
// primaryButton "Next".
QString describe(const QQuickItem* item) {
    if (item == nullptr) {
        return QStringLiteral("nothing");
    }
    QString name = item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className()) : item->objectName();
    const QString text = item->property("text").toString();
    return text.isEmpty() ? name : name + QStringLiteral(" \"") + text + QLatin1Char('"');
}

// Lets events run first, so that changes started by the Tab can reach the picture. A null image
// and a failed save both end the walk.
bool grab(QQuickWindow* window, const QString& name) {
    test::pump(250);
    const QImage image = window->grabWindow();
    const QString file = output + QLatin1Char('/') + name + QStringLiteral(".png");
    if (image.isNull() || !image.save(file)) {
        return fail("a grab could not be written");
    }
    std::printf("%s: %s\n", qPrintable(file), qPrintable(describe(window->activeFocusItem())));
    return true;
}

// Tabs round the window once, grabbing after each Tab.
bool tabRound(QQuickWindow* window, const QString& screen) {
    // The first Tab's landing place marks the start of the round, not whatever had the focus
    // before. With stops A, B and C, presses 1 to 3 are grabbed and press 4 lands on A again,
    // which ends the round without a second grab of A. The limit of 120 presses stops a focus
    // cycle that never returns to A.
    QQuickItem* first = nullptr;
    for (int press = 1; press <= 120; ++press) {
        QTest::keyClick(window, Qt::Key_Tab);
        QQuickItem* focus = window->activeFocusItem();
        if (focus == nullptr) {
            return fail("a Tab left the focus nowhere");
        }
        // The focus is known not to be null here, so the still empty first cannot match on the
        // opening press.
        if (focus == first) {
            return true;
        }
        if (first == nullptr) {
            first = focus;
        }
        QQuickItem* ring = test::findItem(window, "focusRing");
        // An item that draws its own focus (the grid rings its selected icon) shows it instead.
        QQuickItem* own = focus->property("drawsOwnFocus").toBool() ? test::findItem(focus, "selectionRing") : nullptr;
        // When an item draws its own ring, the shared one must also be hidden, so two rings at
        // once count as a failure. The lambda reads the shared ring unchecked, so the null test
        // below has to stay ahead of the wait that calls it.
        const auto ringed = [&] {
            return own != nullptr ? test::showing(own) && !ring->isVisible() : ring->isVisible();
        };
        if (ring == nullptr || !test::waitUntil(ringed, 2000)) {
            std::fprintf(stderr, "focus walk: no ring round %s\n", qPrintable(describe(focus)));
            return false;
        }
        // The number is padded to two digits, so press 7 of the project screen is project-07 and
        // the files sort in Tab order up to 99.
        if (!grab(window, screen + QStringLiteral("-%1").arg(press, 2, 10, QLatin1Char('0')))) {
            return false;
        }
    }
    return fail("Tab did not come round");
}

// Looks the item up afresh on each poll, since it may not exist yet. The caller's pointer is
// rewritten each time too, and after a timeout it can be null or an item that is not showing.
bool shown(QQuickWindow* window, const char* name, QQuickItem** found = nullptr) {
    return test::waitUntil(
        [&] {
            QQuickItem* item = test::findItem(window, name);
            if (found != nullptr) {
                *found = item;
            }
            return item != nullptr && test::showing(item);
        },
        10000);
}

// The request only asks the window system, which answers later, so both waits are needed before
// keys that depend on an active window are sent.
bool activate(QQuickWindow* window) {
    window->requestActivate();
    return QTest::qWaitForWindowExposed(window, test::windowWait) && QTest::qWaitForWindowActive(window, test::windowWait);
}

bool walkthrough(const fs::path& dir) {
    test::WindowHarness harness(dir, nullptr, false);
    QQuickWindow* window = harness.openWindow();
    QQuickItem* primary = nullptr;
    if (window == nullptr || !activate(window) || !shown(window, "primaryButton", &primary)) {
        return fail("the walkthrough did not show");
    }
    test::clickItem(window, primary);
    if (!shown(window, "requirementsStep")) {
        return fail("the checklist page did not show");
    }
    test::pump(1500);
    if (!tabRound(window, QStringLiteral("walkthrough"))) {
        return false;
    }
    // On to the last two pages from the keyboard: Tab to the page's main button, then Return.
    for (const char* page : {"resultsStep", "thanksStep"}) {
        QQuickItem* button = nullptr;
        // Several items can share this name, so only an enabled one that is showing is taken; if
        // more than one qualifies, the last wins.
        for (QQuickItem* candidate : test::findItems(window->contentItem(), QStringLiteral("primaryButton"))) {
            if (candidate->isEnabled() && test::showing(candidate)) {
                button = candidate;
            }
        }
        // No Tab is sent if the button already has the focus, and a missing button skips the loop
        // and is reported below.
        for (int press = 0; button != nullptr && press < 40 && window->activeFocusItem() != button; ++press) {
            QTest::keyClick(window, Qt::Key_Tab);
        }
        if (button == nullptr || window->activeFocusItem() != button) {
            return fail("Tab does not reach the page's main button");
        }
        QTest::keyClick(window, Qt::Key_Return);
        if (!shown(window, page)) {
            return fail("Return on the main button did not turn the page");
        }
        test::pump(1500);
        if (!tabRound(window, QStringLiteral("walkthrough-") + QString::fromLatin1(page))) {
            return false;
        }
    }
    return true;
}

bool project(const fs::path& dir) {
    test::WindowHarness harness(dir);
    QQuickWindow* window = harness.openWindow();
    if (window == nullptr || !activate(window)) {
        return fail("the main window did not show");
    }
    harness.model().open(harness.makeProject("Sunrise", {"sun", "moon", "star", "comet"}));
    // The project pointer is fetched on every poll because it can be null until the open takes
    // effect; the grid page must exist as well as the data.
    if (!test::waitUntil([&] {
            app::ProjectModel* model = harness.model().project();
            return model != nullptr && model->loaded() && test::findItem(window, "gridPage") != nullptr;
        })) {
        return fail("the project did not open");
    }
    test::pump(1000);
    if (!tabRound(window, QStringLiteral("project"))) {
        return false;
    }

    // The settings window, page by page, each chosen with Tab and Space on its sidebar row.
    QQuickWindow* settings = harness.openSettings();
    if (settings == nullptr || !activate(settings)) {
        return fail("the settings window did not show");
    }
    // The previous round leaves the focus on its own first stop, so each row is reached by tabbing
    // on from there.
    for (const char* pane : {"general", "imageModel", "about"}) {
        QQuickItem* row = test::findItem(settings, (std::string("paneRow-") + pane).c_str());
        for (int press = 0; row != nullptr && press < 120 && settings->activeFocusItem() != row; ++press) {
            QTest::keyClick(settings, Qt::Key_Tab);
        }
        if (row == nullptr || settings->activeFocusItem() != row) {
            return fail("Tab does not reach a settings page's row");
        }
        QTest::keyClick(settings, Qt::Key_Space);
        test::pump(600);
        if (!tabRound(settings, QStringLiteral("settings-") + QString::fromLatin1(pane))) {
            return false;
        }
    }
    // The settings window goes first, so that the main window can become active again and receive
    // Ctrl+O.
    settings->close();
    test::pump(300);

    // The folder chooser, opened from the keyboard's Ctrl+O.
    if (!activate(window)) {
        return fail("the main window did not come back");
    }
    QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
    QObject* dialog = nullptr;
    // The dialog is searched for on each poll and must also report itself opened, otherwise the
    // round could begin on the controls behind it.
    if (!test::waitUntil([&] {
            dialog = window->findChild<QObject*>(QStringLiteral("folderDialog"));
            return dialog != nullptr && dialog->property("opened").toBool();
        })) {
        return fail("Ctrl+O did not open the folder chooser");
    }
    return tabRound(window, QStringLiteral("chooser"));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: focus_walk_grab OUTPUT-FOLDER\n");
        return 2;
    }
    test::TempDir dir;
    const fs::path home = dir.path() / "home";
    fs::create_directories(home / "Projects/gitproj/src");
    fs::create_directories(home / "Documents");
    // The environment is changed before the application object exists, so that Qt and the program
    // find only the temporary home. With the XDG variables unset, the standard locations fall back
    // to folders under HOME.
    setenv("HOME", home.c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
        unsetenv(name);
    }
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
    // Read after the application object is built, because Qt removes the options it recognises
    // from argv.
    output = QString::fromLocal8Bit(argv[1]);
    // Whatever the named folder already holds is deleted, so the grabs left there come from this
    // run alone.
    QDir(output).removeRecursively();
    QDir().mkpath(output);
    app::Look::prepare();
    app::WindowTypes::registerTypes();
    // Each walk has its own folder, so the second does not start from state the first wrote. A
    // failed walkthrough skips the project walk, and the exit code is 1; 2 is kept for a missing
    // argument.
    const bool done = walkthrough(dir.path() / "first") && project(dir.path() / "second");
    return done ? 0 : 1;
}
