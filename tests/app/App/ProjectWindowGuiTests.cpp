// The project window as it stands on screen: the root view's screens, the library shell's
// columns, the grid kept under the detail view, and the floating controls. The real window QML
// and a real application model on the offscreen platform.
#include <filesystem>

#include <QKeyEvent>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "app/App/KeyMonitor.hpp"
#include "app/App/Links.hpp"
#include "app/App/WindowCommands.hpp"
#include "app/Base/LocalFileUrl.hpp"
#include "app/Look/WindowControls.hpp"
#include "app/Project/ProjectModel.hpp"
#include "tests/app/App/WindowMenus.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/LeakCheckPause.hpp"
#include "tests/app/Support/WindowHarness.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

// Drives the real window with synthetic keys, clicks and triggered menu actions, then compares
// what the QML items show with what the project model holds. Items are found by objectName, and
// changes that take time are polled with waitUntil, since layout, fades and deletions need the
// event loop to turn. The fixture owns a harness over a temporary folder; tests that need a
// project start with openProject, the others open the bare window. The plain tests at the end need
// no window: they check how dropped URLs, banners and key events are judged.
class ProjectWindow : public ::testing::Test {
protected:
    void SetUp() override {
        harness = std::make_unique<test::WindowHarness>(dir.path());
    }

    // Takes the harness down while the temporary folder still exists, rather than leaving it to
    // the destruction of the fixture's members.
    void TearDown() override {
        harness.reset();
    }

    // Opens a project of three icons and the window, and waits for the library shell.
    QQuickWindow* openProject() {
        // The project is opened before the window is made, so the window has a project from its
        // first frame.
        harness->model().open(harness->makeProject("Sunrise", {"sun", "moon", "star"}));
        // EXPECT and not ASSERT, because a fatal assertion returns void and cannot stand in a
        // function with a result. Callers therefore check the returned window themselves.
        EXPECT_NE(harness->model().project(), nullptr);
        QQuickWindow* window = harness->openWindow();
        EXPECT_NE(window, nullptr);
        // If no window was made, item gives null and this wait runs out as a failure instead of
        // dereferencing null.
        EXPECT_TRUE(test::waitUntil([&] { return item(window, "gridPage") != nullptr; }));
        return window;
    }

    // Needs an open project. The model is asked again at each call, so after another project opens
    // this refers to the new one.
    ProjectModel& project() { return *harness->model().project(); }

    // The search follows QObject ownership through the whole tree, not the visual parents. A null
    // window or an unknown name gives null, which lets wait conditions call it before an item
    // exists.
    static QQuickItem* item(QQuickWindow* window, const char* name) {
        return window ? window->findChild<QQuickItem*>(name) : nullptr;
    }

    // The rectangle in scene coordinates, so items with different parents can be compared
    // directly. Only the top-left corner is mapped; the size is the item's own, which fits as long
    // as nothing scales or rotates it.
    static QRectF frame(QQuickItem* item) {
        return QRectF(item->mapToScene(QPointF(0, 0)), QSizeF(item->width(), item->height()));
    }

    // An item made from QML text inside the window's content.
    static QQuickItem* place(QQuickWindow* window, const QByteArray& qml) {
        // Uses the engine that made the window, so the added item joins the same QML world as the
        // window's own.
        QQmlEngine* engine = qmlEngine(window);
        QQmlComponent component(engine);
        component.setData(qml, QUrl());
        auto* made = qobject_cast<QQuickItem*>(component.create());
        // QML text that does not compile makes create return null, and errorString then says why.
        EXPECT_NE(made, nullptr) << component.errorString().toStdString();
        if (made != nullptr) {
            // Two parents are needed: the visual one puts the item in the scene, so it can take
            // focus and keys, and the QObject one ties its lifetime to the window's content.
            made->setParentItem(window->contentItem());
            made->setParent(window->contentItem());
        }
        return made;
    }

    // The object behind the root view's "commands" property. Tests replace its openUrl and reveal
    // functions to catch what would otherwise go to the desktop.
    static WindowCommands* commandsOf(QQuickWindow* window) {
        return qobject_cast<WindowCommands*>(item(window, "rootView")->property("commands").value<QObject*>());
    }

    // Makes the menus before looking, so a test can name an action without first opening a menu on
    // screen.
    static QObject* action(QQuickWindow* window, const char* name) {
        EXPECT_TRUE(test::makeWindowMenus(window));
        QObject* found = window->findChild<QObject*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Declared first and so destroyed last: members go in reverse order, which keeps this in place
    // for the whole life of the folder and the harness.
    test::LeakCheckPause leaks;
    test::TempDir dir;
    std::unique_ptr<test::WindowHarness> harness;
};

TEST_F(ProjectWindow, WithoutAProjectTheEmptyStateAsksForAFolder) {
    QQuickWindow* window = harness->openWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), "Korvanta");
    QQuickItem* empty = item(window, "emptyState");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(item(window, "emptyHeading")->property("text").toString(), "Open a folder");
    EXPECT_FALSE(item(window, "emptyMessage")->isVisible());
    EXPECT_EQ(item(window, "openButton")->property("text").toString(), "Open…");

    // A folder that is gone: its message sits between the heading and the button.
    harness->model().open(dir.path() / "gone");
    // Turns the event loop so that the failed open can reach the bindings before the message is
    // read.
    test::pump(20);
    QQuickItem* message = item(window, "emptyMessage");
    EXPECT_TRUE(message->isVisible());
    EXPECT_TRUE(message->property("text").toString().startsWith("The folder is gone: "));
    // An upper bound and not an exact width: the message carries text of varying length, and a
    // long one must still stay within 420.
    EXPECT_LE(message->width(), 420);
    // A failed open must not build the project screen, even in part.
    EXPECT_EQ(item(window, "contentColumn"), nullptr);
}

TEST_F(ProjectWindow, AnOpenProjectShowsSidebarContentAndChatColumns) {
    QQuickWindow* window = openProject();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), "Sunrise");
    EXPECT_FALSE(item(window, "emptyState")->isVisible());

    const double width = window->width();
    EXPECT_EQ(frame(item(window, "sidebarColumn")), QRectF(0, 0, 224, window->height()));
    // The content takes what the two side columns leave. In a window 1200 wide it would start at
    // 224 and be 1200 - 224 - 340 = 636 wide, ending at 860 where the chat begins.
    EXPECT_EQ(frame(item(window, "contentColumn")), QRectF(224, 0, width - 224 - 340, window->height()));
    EXPECT_EQ(frame(item(window, "chatColumn")), QRectF(width - 340, 0, 340, window->height()));
    EXPECT_NE(item(window, "sidebar"), nullptr);
    EXPECT_NE(item(window, "agentPane"), nullptr);
    QQuickItem* page = item(window, "gridPage");
    ASSERT_NE(page, nullptr);
    // The starting route is not fixed by this test; whichever it is, the page's kind has to agree
    // with the model's route.
    EXPECT_EQ(page->property("kind").toString(), QString::fromStdString(
        project().route().kind == Route::Kind::set ? "set" : "library"));

    // The sidebar toggle sits in the sidebar's top-right corner, level with the window buttons.
    QQuickItem* toggle = item(window, "sidebarToggleButton");
    ASSERT_NE(toggle, nullptr);
    // The sidebar ends at 224, so 38 remain from the toggle's left edge to that border.
    EXPECT_EQ(frame(toggle).x(), 186);
    EXPECT_EQ(frame(toggle).center().y(), 26);
    EXPECT_EQ(toggle->property("help").toString(), "Hide sidebar (Ctrl+Alt+S)");

    // Hidden sidebar and closed chat: the content column spans the window; the toggle moves
    // right of the window buttons.
    project().toggleSidebar();
    project().toggleChatPane();
    // Both side columns must give back their width, 224 and 340. The exact frame is polled because
    // the columns may need several frames to settle.
    ASSERT_TRUE(test::waitUntil([&] { return frame(item(window, "contentColumn")) == QRectF(0, 0, width, window->height()); }));
    // Clear of the buttons the desktop puts on the left, else 16 in.
    const double leading = WindowControls::instance()->leadingInset();
    const double toggleX = leading > 0 ? leading : 16;
    ASSERT_TRUE(test::waitUntil([&] { return frame(toggle).x() == toggleX; })) << frame(toggle).x();
    EXPECT_EQ(toggle->property("help").toString(), "Show sidebar (Ctrl+Alt+S)");
    // The sidebar item itself must go, not just turn invisible. The toggle was read after the hide
    // and has to outlive it, so it cannot belong to the sidebar item.
    EXPECT_TRUE(test::waitUntil([&] { return item(window, "sidebar") == nullptr; }))
        << "a hidden sidebar leaves the window";
    EXPECT_NE(item(window, "chatPillSlot"), nullptr);
}

TEST_F(ProjectWindow, AGridStaysUnderTheDetailViewFadedAndDeaf) {
    QQuickWindow* window = openProject();
    ASSERT_NE(window, nullptr);
    // The first set holds the three icons of the project, as the wait for three shown icons relies
    // on.
    const std::string set = project().sets().front().id;
    project().show(Route::ofSet(set));
    // Empties the history left from reaching the set, so that back() further down cannot draw on
    // those older entries.
    project().backStack().entries.clear();
    ASSERT_TRUE(test::waitUntil([&] { return project().shownIcons().size() == 3; }));
    // A set's page replaces the library's.
    ASSERT_TRUE(test::waitUntil([&] {
        // Objects given to deleteLater stay in the tree until their deferred delete is delivered.
        // Sending those events here keeps a replaced page from being found under the same
        // objectName as its successor.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QQuickItem* shown = item(window, "gridPage");
        return shown != nullptr && shown->property("kind").toString() == "set";
    }));
    // A QPointer turns null when its item is destroyed. A raw pointer could not prove that the
    // page survived, since a new item may be made at the old address.
    QPointer<QQuickItem> page = item(window, "gridPage");
    QQuickItem* layer = item(window, "gridLayer");
    QQuickItem* detail = item(window, "detailView");
    EXPECT_EQ(layer->opacity(), 1);
    EXPECT_TRUE(layer->isEnabled());
    EXPECT_FALSE(detail->isEnabled());

    // Opening an icon keeps the library page (the same item) under the detail view.
    const IconSnapshot icon = project().shownIcons().front();
    project().open(icon, std::nullopt);
    ASSERT_EQ(project().route().kind, Route::Kind::icon);
    ASSERT_TRUE(test::waitUntil([&] { return layer->opacity() == 0; }));
    // If the page had been marked for deletion, this would carry it out, and the null check that
    // follows would notice.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(page.isNull()) << "the page under the detail view is the same page";
    EXPECT_EQ(item(window, "gridPage"), page);
    EXPECT_EQ(page->property("kind").toString(), "set");
    // The route now names an icon, yet the page below must still hold the set it was showing.
    EXPECT_EQ(page->property("setID").toString(), QString::fromStdString(set));
    EXPECT_TRUE(page->property("underIcon").toBool());
    // Opacity alone does not stop input in Qt Quick: an item at opacity 0 can still take clicks.
    // Disabling the layer also disables its children, so the detail view gets the input.
    EXPECT_FALSE(layer->isEnabled());
    EXPECT_TRUE(detail->isEnabled());
    // The back button: 10 in with the sidebar shown.
    QQuickItem* back = item(window, "backButtonButton");
    ASSERT_NE(back, nullptr);
    // Measured from the content column, so the sidebar's width drops out: with the sidebar at 224
    // the button stands at 234 in the scene.
    EXPECT_EQ(frame(back).x() - frame(item(window, "contentColumn")).x(), 10);
    EXPECT_EQ(back->property("help").toString(), "Back (Esc)");

    // Back on the grid: the same page in front again.
    project().back();
    ASSERT_EQ(project().route(), Route::ofSet(set));
    // The fade back may take a while, so the page is compared only after the layer is fully
    // opaque.
    ASSERT_TRUE(test::waitUntil([&] { return layer->opacity() == 1; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(item(window, "gridPage"), page);
    EXPECT_FALSE(page->property("underIcon").toBool());
    EXPECT_TRUE(layer->isEnabled());
}

TEST_F(ProjectWindow, AFocusedTextFieldKeepsArrowsEscapeAndCtrlD) {
    QQuickWindow* window = openProject();
    ASSERT_NE(window, nullptr);
    project().show(Route::library());
    ASSERT_TRUE(test::waitUntil([&] { return project().shownIcons().size() == 3; }));
    const std::string first = project().shownIcons().front().id;
    // With an icon selected, a key that slipped past the field would show: an arrow would move the
    // selection, Escape would clear it and Ctrl+D would add an icon.
    project().setSelection(first);
    const std::size_t icons = project().library().size();

    // The handler notes the key code and then leaves the event unaccepted, so the text field goes
    // on to treat the key as usual. Accepting it would stop the cursor and the typing that the
    // test reads.
    QQuickItem* field = place(window, R"(
        import QtQuick
        import QtQuick.Controls.Basic
        TextField {
            objectName: "probeField"
            width: 200
            property string log
            Keys.onPressed: (event) => { log += event.key + ","; event.accepted = false }
        }
    )");
    ASSERT_NE(field, nullptr);
    field->setProperty("text", "abc");
    field->forceActiveFocus();
    ASSERT_EQ(window->focusObject(), field);
    // Puts the cursor after the "c", so the steps below have a known start.
    field->setProperty("cursorPosition", 3);

    QTest::keyClick(window, Qt::Key_Left);
    EXPECT_EQ(field->property("cursorPosition").toInt(), 2) << "the arrow reached the field";
    QTest::keyClick(window, Qt::Key_J);
    // Left moved the cursor from 3 to 2, between "b" and "c", so the typed letter lands there:
    // "ab" + "j" + "c".
    EXPECT_EQ(field->property("text").toString(), "abjc");
    QTest::keyClick(window, Qt::Key_Escape);
    QTest::keyClick(window, Qt::Key_D, Qt::ControlModifier);
    const QString log = field->property("log").toString();
    EXPECT_TRUE(log.contains(QString::number(Qt::Key_Left) + ","));
    EXPECT_TRUE(log.contains(QString::number(Qt::Key_Escape) + ","));
    EXPECT_TRUE(log.contains(QString::number(Qt::Key_D) + ",")) << log.toStdString();
    // That nothing happens cannot be waited for, so the loop is given some time in which a stray
    // effect would appear.
    test::pump(50);
    EXPECT_EQ(project().selection(), first) << "the grid did not move";
    EXPECT_EQ(project().library().size(), icons) << "nothing was duplicated";

    // Without the field the same keys are the window's.
    field->setFocus(false);
    window->contentItem()->forceActiveFocus();
    // A precondition for what follows: with the field still focused, Right would go to the text
    // again.
    ASSERT_NE(window->focusObject(), field);
    QTest::keyClick(window, Qt::Key_Right);
    // Kept as the reference for the menu steps, which must leave the selection as it is now.
    const std::optional<std::string> second = project().selection();
    EXPECT_NE(second, first);

    // An open menu keeps its arrows and its Escape.
    QMetaObject::invokeMethod(window->findChild<QObject*>("menuButton"), "activated");
    QObject* menu = window->findChild<QObject*>("rootMenu");
    ASSERT_NE(menu, nullptr);
    // In Qt Quick Controls "opened" becomes true once the popup has finished opening, so the keys
    // below do not arrive halfway through the transition.
    ASSERT_TRUE(test::waitUntil([&] { return menu->property("opened").toBool(); }));
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Right);
    EXPECT_EQ(project().selection(), second);
    QObject* fileMenu = window->findChild<QObject*>("fileMenu");
    EXPECT_TRUE(test::waitUntil([&] { return fileMenu->property("opened").toBool(); }))
        << "Down and Right went to the menu: its File submenu opened";
    // Left brings back the menu File slid in over, and Escape closes it.
    QTest::keyClick(window, Qt::Key_Left);
    ASSERT_TRUE(test::waitUntil([&] { return menu->property("opened").toBool(); }));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] {
        // Asks for "visible" and not "opened": a closing popup stops being opened at once but
        // stays visible until its exit transition ends. Both menus must be gone, or the next
        // Escape could still be theirs.
        return !menu->property("visible").toBool() && !fileMenu->property("visible").toBool();
    }));
    EXPECT_EQ(project().selection(), second);

    // Focus goes back to the window's content, so the last Escape is tested on the window and does
    // not depend on where the closed menu left the focus.
    window->contentItem()->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(project().selection(), std::nullopt);
}

TEST_F(ProjectWindow, EscapeClosesTheProjectPopoverAndNothingElse) {
    QQuickWindow* window = openProject();
    ASSERT_NE(window, nullptr);
    project().show(Route::library());
    ASSERT_TRUE(test::waitUntil([&] { return project().shownIcons().size() == 3; }));
    const std::string first = project().shownIcons().front().id;
    // The selection is the witness: an Escape that reached the window as well would clear it.
    project().setSelection(first);
    QQuickItem* button = item(window, "projectButton");
    QObject* popover = window->findChild<QObject*>("projectPopover");
    ASSERT_TRUE(button && popover);
    // Clicks a point 10 in and 10 down from the button's corner, turned into window coordinates,
    // so the press travels through normal mouse delivery.
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, button->mapToScene(QPointF(10, 10)).toPoint());
    ASSERT_TRUE(test::waitUntil([&] { return popover->property("opened").toBool(); }));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return !popover->property("visible").toBool(); })) << "the popover closed";
    EXPECT_EQ(project().selection(), first) << "the Escape that closed it did nothing else";
    // The next Escape is the window's again.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(project().selection(), std::nullopt);
}

TEST_F(ProjectWindow, AConsumedCtrlKeyGoesToTheProjectBeforeAnyWindowShortcut) {
    QQuickWindow* window = openProject();
    ASSERT_NE(window, nullptr);
    project().show(Route::library());
    ASSERT_TRUE(test::waitUntil([&] { return project().shownIcons().size() == 3; }));
    // A rival for the same keys inside the window. Its counter shows whether a Ctrl+D got as far
    // as Qt's shortcut handling.
    QQuickItem* probe = place(window, R"(
        import QtQuick
        Item {
            id: probe
            property int hits
            Shortcut { sequence: "Ctrl+D"; onActivated: probe.hits++ }
        }
    )");
    ASSERT_NE(probe, nullptr);
    window->contentItem()->forceActiveFocus();

    // Nothing selected: not the project's, so the shortcut runs.
    QTest::keyClick(window, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(probe->property("hits").toInt(), 1);
    // A selected icon: duplicated, and the shortcut never hears of it.
    project().setSelection(project().shownIcons().front().id);
    QTest::keyClick(window, Qt::Key_D, Qt::ControlModifier);
    // Still 1, from the press made with nothing selected; a count of 2 would mean that one press
    // had done two things.
    EXPECT_EQ(probe->property("hits").toInt(), 1);
    EXPECT_TRUE(test::waitUntil([&] { return project().library().size() == 4; }));
}

TEST_F(ProjectWindow, TheMenusWithoutAProject) {
    QQuickWindow* window = harness->openWindow();
    ASSERT_NE(window, nullptr);
    // These act on a project or on the recent list, so with neither there they must be greyed out.
    for (const char* name : {"newSet", "revealStateFolder", "reloadProject", "showLibrary", "showFavorites",
                             "showArchived", "toggleSidebar", "toggleChatPane", "previewInDock", "stopDockPreview",
                             "clearRecents"}) {
        EXPECT_FALSE(action(window, name)->property("enabled").toBool()) << name;
    }
    for (const char* name : {"openFolder", "site", "welcome", "checkRequirements", "requirementsPage", "reportProblem",
                             "privacy", "terms", "settings", "quit"}) {
        EXPECT_TRUE(action(window, name)->property("enabled").toBool()) << name;
    }
    // Disabled toggles still need a label; without a project they read as though the sidebar and
    // the chat were showing.
    EXPECT_EQ(action(window, "toggleSidebar")->property("text").toString(), "Hide Sidebar");
    EXPECT_EQ(action(window, "toggleChatPane")->property("text").toString(), "Hide Chat");
    EXPECT_EQ(action(window, "revealStateFolder")->property("text").toString(), "Reveal .korvanta in File Manager");
    struct Shown {
        const char* name;
        const char* keys;
    };
    for (const Shown& shown : {Shown{"newSet", "Ctrl+N"}, Shown{"openFolder", "Ctrl+O"}, Shown{"showLibrary", "Ctrl+1"},
                               Shown{"showFavorites", "Ctrl+2"}, Shown{"showArchived", "Ctrl+3"},
                               Shown{"toggleSidebar", "Ctrl+Alt+S"}, Shown{"toggleChatPane", "Ctrl+Shift+A"},
                               Shown{"previewInDock", "Ctrl+Shift+D"}, Shown{"settings", "Ctrl+,"},
                               Shown{"reloadProject", ""}}) {
        EXPECT_EQ(action(window, shown.name)->property("keyText").toString(), shown.keys) << shown.name;
    }

    // The help items open their pages through the desktop.
    WindowCommands* commands = commandsOf(window);
    ASSERT_NE(commands, nullptr);
    std::vector<QUrl> opened;
    // Stands in for the desktop's opener: it records the URL and reports success, so no browser or
    // mail program starts during the test.
    commands->openUrl = [&](const QUrl& url) {
        opened.push_back(url);
        return true;
    };
    // The order of the names fixes the order of the recorded URLs, which the checks below read by
    // index.
    for (const char* name : {"site", "requirementsPage", "privacy", "terms", "reportProblem"}) {
        QMetaObject::invokeMethod(action(window, name), "trigger");
    }
    // Fatal, because the indexes 0 to 4 below would otherwise read past the end of the vector.
    ASSERT_EQ(opened.size(), 5U);
    EXPECT_EQ(opened[0], Links::site());
    EXPECT_EQ(opened[1], Links::requirements());
    EXPECT_EQ(opened[2], Links::privacy());
    EXPECT_EQ(opened[3], Links::terms());
    EXPECT_EQ(opened[4].scheme(), "mailto");
}

TEST_F(ProjectWindow, TheMenusAndTheirKeysActOnTheProject) {
    QQuickWindow* window = openProject();
    ASSERT_NE(window, nullptr);
    window->contentItem()->forceActiveFocus();
    for (const char* name : {"newSet", "revealStateFolder", "reloadProject", "showLibrary", "toggleSidebar",
                             "toggleChatPane", "previewInDock", "clearRecents"}) {
        EXPECT_TRUE(action(window, name)->property("enabled").toBool()) << name;
    }
    // Nothing in this test has started a preview, so there is none to stop.
    EXPECT_FALSE(action(window, "stopDockPreview")->property("enabled").toBool());

    // "Reload Project" runs a full read.
    ASSERT_TRUE(test::waitUntil([&] { return !project().reading(); }));
    // Counted after the wait for reading to end, so a read begun by opening the project is not
    // taken for the one that the reload starts.
    const std::uint64_t reads = project().readsStarted();
    QMetaObject::invokeMethod(action(window, "reloadProject"), "trigger");
    EXPECT_TRUE(test::waitUntil([&] { return project().readsStarted() > reads; }));

    // The View keys.
    QTest::keyClick(window, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(project().route(), Route::favorites());
    QTest::keyClick(window, Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(project().route(), Route::archived());
    QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(project().route(), Route::library());
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(project().sidebarHidden());
    EXPECT_EQ(action(window, "toggleSidebar")->property("text").toString(), "Show Sidebar");
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(project().chatPaneOpen());
    EXPECT_EQ(action(window, "toggleChatPane")->property("text").toString(), "Show Chat");
    // The key closed the pane and the menu action opens it again, which shows that both ways work
    // the same switch.
    QMetaObject::invokeMethod(action(window, "toggleChatPane"), "trigger");
    EXPECT_TRUE(project().chatPaneOpen());

    // The folder given to the file manager is the project's .korvanta.
    WindowCommands* commands = commandsOf(window);
    std::vector<fs::path> revealed;
    // Replaces the call to the file manager and keeps the path it would have been given.
    commands->reveal = [&](const fs::path& path) { revealed.push_back(path); };
    QMetaObject::invokeMethod(action(window, "revealStateFolder"), "trigger");
    ASSERT_EQ(revealed.size(), 1U);
    EXPECT_EQ(revealed.front(), project().store().stateRoot());

    // Ctrl+N makes a new set and shows it.
    const std::size_t sets = project().sets().size();
    // The count was taken just before, so the check does not depend on how many sets a new project
    // starts with.
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(test::waitUntil([&] { return project().sets().size() == sets + 1; }));

    // "Clear Menu" empties the recent projects and is then disabled.
    QMetaObject::invokeMethod(action(window, "clearRecents"), "trigger");
    // The list was not empty before: clearRecents was enabled at the start of the test, after the
    // project had opened.
    EXPECT_TRUE(commands->recentPaths().isEmpty());
    EXPECT_FALSE(action(window, "clearRecents")->property("enabled").toBool());
}

TEST_F(ProjectWindow, ADroppedFolderOpensAndTheProjectScreenIsMadeAnew) {
    QQuickWindow* window = openProject();
    ASSERT_NE(window, nullptr);
    // Watches the first project's screen, to tell a rebuilt screen from one that was merely given
    // new data.
    QPointer<QQuickItem> before = item(window, "contentColumn");
    ASSERT_FALSE(before.isNull());

    const fs::path other = harness->makeProject("Moonlight", {"crater"});
    test::writeFile(dir.path() / "notes.txt", "x");
    WindowCommands* commands = commandsOf(window);
    EXPECT_FALSE(commands->openDropped({QUrl::fromLocalFile(QString::fromStdString((dir.path() / "notes.txt").string()))}));
    EXPECT_EQ(window->title(), "Sunrise") << "a drop without a folder changes nothing";
    // The file comes first and must be passed over, not end the search, for the folder behind it
    // to open.
    EXPECT_TRUE(commands->openDropped({QUrl::fromLocalFile(QString::fromStdString((dir.path() / "notes.txt").string())),
                                       QUrl::fromLocalFile(QString::fromStdString(other.string()))}));
    EXPECT_EQ(window->title(), "Moonlight");
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Both halves are needed: until the old screen is destroyed, a gridPage found by name
        // could still be the old one.
        return before.isNull() && item(window, "gridPage") != nullptr;
    })) << "another project gets a project screen of its own";
}

TEST(WindowCommandsRules, DroppedUrlsOpenTheFirstExistingFolder) {
    test::TempDir dir;
    fs::create_directories(dir.path() / "one");
    fs::create_directories(dir.path() / "two");
    test::writeFile(dir.path() / "file.txt", "x");
    const QUrl one = QUrl::fromLocalFile(QString::fromStdString((dir.path() / "one").string()));
    const QUrl two = QUrl::fromLocalFile(QString::fromStdString((dir.path() / "two").string()));
    const QUrl file = QUrl::fromLocalFile(QString::fromStdString((dir.path() / "file.txt").string()));
    const QUrl gone = QUrl::fromLocalFile(QString::fromStdString((dir.path() / "gone").string()));
    const QUrl web("https://korvanta.app/");
    // A file manager's URL of a folder whose name is not UTF-8 (its bytes percent-encoded), when
    // only the folder whose name reads like it is there, and when both are.
    const fs::path odd = dir.path() / "Sunrise-\xff\xfe";
    // Each byte that is not valid UTF-8, here ff and fe, decodes to U+FFFD, which is written as ef
    // bf bd. A path sent through a QString therefore turns the odd name into exactly this one.
    const fs::path twin = dir.path() / "Sunrise-\xef\xbf\xbd\xef\xbf\xbd";
    fs::create_directories(twin);
    const QUrl oddUrl = LocalFileUrl::of(odd);
    struct Case {
        QList<QUrl> urls;
        std::optional<fs::path> folder;
    };
    // Run while just the twin exists: a lossy decoding of the URL would find the twin and return
    // the wrong folder.
    EXPECT_EQ(WindowCommands::firstExistingFolder({oddUrl}), std::nullopt) << "not its twin";
    // Now both folders exist, and the last case below must pick the one with the raw bytes.
    fs::create_directories(odd);
    // The order of the drop decides: {one, two} gives "one". Files, missing folders and web
    // addresses are skipped, so {web, two} gives "two", and a list with no folder in it gives
    // nullopt.
    for (const Case& c : {Case{{file, one}, dir.path() / "one"}, Case{{one, two}, dir.path() / "one"},
                          Case{{file}, std::nullopt}, Case{{web, gone}, std::nullopt}, Case{{}, std::nullopt},
                          Case{{web, two}, dir.path() / "two"}, Case{{oddUrl}, odd}}) {
        EXPECT_EQ(WindowCommands::firstExistingFolder(c.urls), c.folder);
    }
}

TEST(WindowCommandsRules, AtMostOneBannerAndNeitherOverTheSheetOrTheWalkthrough) {
    // The first four fields are the situation; the last three are the expected answer for the
    // banner of that name.
    struct Case {
        bool sheet;
        bool walkthrough;
        bool toolsBanner;
        bool launchBanner;
        bool launch;
        bool tools;
        bool gitIgnore;
    };
    // The rows give an order of rank. The sheet or the walkthrough holds back all three; otherwise
    // launch may show, tools gives way to launch, and gitIgnore gives way to both. A true answer
    // means nothing outranks that banner, not that it has something to say: the first row has
    // neither banner up and allows all three.
    for (const Case& c : {Case{false, false, false, false, true, true, true},
                          Case{false, false, true, false, true, true, false},
                          Case{false, false, true, true, true, false, false},
                          Case{false, false, false, true, true, false, false},
                          Case{true, false, false, true, false, false, false},
                          Case{false, true, true, true, false, false, false},
                          Case{true, true, true, false, false, false, false}}) {
        EXPECT_EQ(WindowCommands::bannerShown("launch", c.sheet, c.walkthrough, c.toolsBanner, c.launchBanner), c.launch);
        EXPECT_EQ(WindowCommands::bannerShown("tools", c.sheet, c.walkthrough, c.toolsBanner, c.launchBanner), c.tools);
        EXPECT_EQ(WindowCommands::bannerShown("gitIgnore", c.sheet, c.walkthrough, c.toolsBanner, c.launchBanner),
                  c.gitIgnore);
    }
}

TEST(KeyMonitorKeys, KeyEventsAreNamedByKeyAndLowerCasedCharacter) {
    // The event's key code, modifiers and text, then the expected name. The character is 0 unless
    // the name is "character".
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        KeyboardShortcuts::KeyName name;
        char32_t character;
    };
    // Several codes share one name: Return and the keypad's Enter are both "enter", Backspace and
    // Delete both "erase". Lower-casing reaches beyond ASCII, as É becomes é, and F1 has no name
    // here.
    const std::vector<Case> cases = {
        {Qt::Key_Left, Qt::NoModifier, "", KeyboardShortcuts::KeyName::left, 0},
        {Qt::Key_Right, Qt::KeypadModifier, "", KeyboardShortcuts::KeyName::right, 0},
        {Qt::Key_Up, Qt::NoModifier, "", KeyboardShortcuts::KeyName::up, 0},
        {Qt::Key_Down, Qt::NoModifier, "", KeyboardShortcuts::KeyName::down, 0},
        {Qt::Key_Return, Qt::NoModifier, "\r", KeyboardShortcuts::KeyName::enter, 0},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", KeyboardShortcuts::KeyName::enter, 0},
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", KeyboardShortcuts::KeyName::escape, 0},
        {Qt::Key_Backspace, Qt::ControlModifier, "\b", KeyboardShortcuts::KeyName::erase, 0},
        {Qt::Key_Delete, Qt::ControlModifier, "\x7f", KeyboardShortcuts::KeyName::erase, 0},
        // Under Ctrl the text is a control character: the key code names the letter.
        {Qt::Key_D, Qt::ControlModifier, "\x04", KeyboardShortcuts::KeyName::character, U'd'},
        {Qt::Key_J, Qt::ShiftModifier, "J", KeyboardShortcuts::KeyName::character, U'j'},
        {Qt::Key_Space, Qt::NoModifier, " ", KeyboardShortcuts::KeyName::character, U' '},
        {Qt::Key_Eacute, Qt::ShiftModifier, QString::fromUtf8("É"), KeyboardShortcuts::KeyName::character, U'é'},
        {Qt::Key_F1, Qt::NoModifier, "", KeyboardShortcuts::KeyName::none, 0},
    };
    for (const Case& c : cases) {
        // Built by hand and passed straight to keyOf, so neither focus nor a window plays a part.
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.text);
        const KeyboardShortcuts::Key key = KeyMonitor::keyOf(event);
        // Compared as numbers so that a failure prints readable values.
        EXPECT_EQ(static_cast<int>(key.name), static_cast<int>(c.name)) << c.key;
        EXPECT_EQ(key.character, c.character) << c.key;
        EXPECT_EQ(key.control, c.modifiers.testFlag(Qt::ControlModifier)) << c.key;
        // Shift is reported on its own: "J" typed with Shift gives the character j together with
        // the shift flag, so no case is lost by the lower-casing.
        EXPECT_EQ(key.shift, c.modifiers.testFlag(Qt::ShiftModifier)) << c.key;
        // None of the cases holds Alt or Meta, and the keypad modifier on two of them must not be
        // mistaken for either.
        EXPECT_FALSE(key.alt || key.meta) << c.key;
    }
}

} // namespace
} // namespace korvanta::app
