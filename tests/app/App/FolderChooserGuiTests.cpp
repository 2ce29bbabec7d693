// The empty state's "Open…" through the real window: the folder chooser opens at home, and
// the folder the user picks (a double click into it, then "Open") opens as the project, even
// when it holds folders of its own or none at all.
#include <filesystem>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "app/App/WindowCommands.hpp"
#include "app/Project/ProjectModel.hpp"
#include "core/Store/ProjectStore.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/LeakCheckPause.hpp"
#include "tests/app/Support/WindowHarness.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

// Sends mouse and key events to a real window and checks which folder becomes the project, or that
// none does. Each test starts with openChooser(), which finds the dialog and waits until its
// folder is loaded. From there the tests act on rows and buttons and read the outcome back through
// shown(), row() and openedProject(). The folders live in a temporary home that HOME points to.
// Since the chooser and the project change some time after an input, a step that depends on an
// earlier one has to wait for its effect first.
class FolderChooser : public ::testing::Test {
protected:
    void SetUp() override {
        // gitproj has two subfolders, so opening a child by mistake would show; Empty has none. In
        // home, Documents comes before Projects, an order the keyboard test counts on.
        for (const char* folder : {"Projects/gitproj/src", "Projects/gitproj/assets", "Projects/Empty", "Documents"}) {
            fs::create_directories(dir / "home" / folder);
        }
        // "run" lies beside "home", not in it, so it is no row in the listing of home.
        harness = std::make_unique<test::WindowHarness>(dir / "run");
        window = harness->openWindow();
        ASSERT_NE(window, nullptr);
        window->requestActivate();
        // An item in a Qt Quick window has active focus only while the window is active, and the
        // key presses need that focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, test::windowWait));
    }
    void TearDown() override { harness.reset(); }

    QQuickItem* item(const char* name) const { return test::findItem(window, name); }

    // Presses the empty state's "Open…" and waits for the chooser.
    void openChooser() {
        QQuickItem* open = item("openButton");
        ASSERT_NE(open, nullptr);
        ASSERT_TRUE(open->isVisible());
        test::clickItem(window, open);
        // Looked up on each call, since a test may open the chooser more than once.
        dialog = window->findChild<QObject*>("folderDialog");
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return dialog->property("opened").toBool(); }))
            << "Open… opens the folder chooser";
        // The folder is read off the GUI thread; the keys below act on its rows.
        QObject* browser = window->findChild<QObject*>("folderBrowser");
        ASSERT_NE(browser, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return !browser->property("loading").toBool(); }));
    }

    // The chooser's row that names `folder`, once it lists it.
    QQuickItem* row(const QString& folder) const {
        // Stays null if no such row turns up within five seconds. The result of waitUntil can be
        // dropped because the pointer says the same.
        QQuickItem* found = nullptr;
        test::waitUntil(
            [&] {
                // The rows are searched afresh on every pass, as entering a folder replaces what
                // is listed.
                for (QQuickItem* candidate : test::findItems(window->contentItem(), "folderRow")) {
                    if (candidate->isVisible() && candidate->property("name").toString() == folder) {
                        found = candidate;
                    }
                }
                return found != nullptr;
            },
            5000);
        return found;
    }

    // Returns without waiting for the chooser to enter the folder; the caller waits through
    // shown() or through a row that exists only in there.
    void doubleClick(QQuickItem* target) {
        QTest::mouseMove(window, test::centreOf(target));
        QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, test::centreOf(target));
    }

    // The folder the chooser shows.
    fs::path shown() const {
        QObject* browser = window->findChild<QObject*>("folderBrowser");
        // Without a browser the path is empty, so a comparison with a real folder fails or keeps
        // waiting instead of using a null pointer.
        return browser ? fs::path(browser->property("folder").toUrl().toLocalFile().toStdString()) : fs::path();
    }

    // Waits for the open project and gives its folder.
    fs::path openedProject() const {
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value. After a timeout the empty path makes the caller's comparison fail too.
        EXPECT_TRUE(test::waitUntil([&] { return harness->model().project() != nullptr; }));
        ProjectModel* project = harness->model().project();
        return project ? project->root() : fs::path();
    }

    // The order of these members matters: home is built from dir, so it must come after it, and
    // destruction runs the other way, with harness gone before HOME and the folder.
    test::LeakCheckPause leaks;
    test::TempDir dir;
    test::ScopedEnv home{"HOME", (dir / "home").c_str()};
    std::unique_ptr<test::WindowHarness> harness;
    QQuickWindow* window = nullptr;
    QObject* dialog = nullptr;
};

TEST_F(FolderChooser, OpensAtHomeWithItsWordsAndNothingChosen) {
    openChooser();
    EXPECT_EQ(shown(), dir / "home");
    EXPECT_EQ(dialog->property("title").toString(), "Choose an app's folder. Korvanta keeps its work in the folder's .korvanta.");
    EXPECT_EQ(dialog->property("acceptLabel").toString(), "Open");
    // Finding both rows first makes sure the two "chosen" checks below read real rows.
    ASSERT_NE(row("Documents"), nullptr);
    ASSERT_NE(row("Projects"), nullptr);
    EXPECT_FALSE(row("Documents")->property("chosen").toBool());
    EXPECT_FALSE(row("Projects")->property("chosen").toBool());
    EXPECT_TRUE(harness->model().error().value_or("").empty());
}

TEST_F(FolderChooser, ADoubleClickIntoAFolderThenOpenOpensThatFolderNotItsFirstFolder) {
    openChooser();
    doubleClick(row("Projects"));
    // The chooser must be inside Projects before the next row is looked for.
    ASSERT_TRUE(test::waitUntil([&] { return shown() == dir / "home/Projects"; }));
    doubleClick(row("gitproj"));
    ASSERT_TRUE(test::waitUntil([&] { return shown() == dir / "home/Projects/gitproj"; }));
    ASSERT_NE(row("assets"), nullptr);
    EXPECT_FALSE(row("assets")->property("chosen").toBool()) << "entering a folder chooses nothing in it";

    QQuickItem* open = item("folderOpen");
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->isEnabled());
    test::clickItem(window, open);
    EXPECT_EQ(openedProject(), dir / "home/Projects/gitproj");
    // The store must be in gitproj itself; the two checks after this one rule out that a subfolder
    // got one as well.
    EXPECT_TRUE(ProjectStore::exists(dir / "home/Projects/gitproj"));
    EXPECT_FALSE(fs::exists(dir / "home/Projects/gitproj/src/.korvanta"));
    EXPECT_FALSE(fs::exists(dir / "home/Projects/gitproj/assets/.korvanta"));
    EXPECT_TRUE(test::waitUntil([&] { return !dialog->property("visible").toBool(); }));
}

TEST_F(FolderChooser, AnEmptyFolderCanBeOpened) {
    openChooser();
    doubleClick(row("Projects"));
    // Needs no wait on shown() before it: "Empty" is listed only inside Projects, so row() finds
    // it once the chooser is there.
    doubleClick(row("Empty"));
    ASSERT_TRUE(test::waitUntil([&] { return shown() == dir / "home/Projects/Empty"; }));
    QQuickItem* empty = item("folderEmpty");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return empty->isVisible(); })) << "the chooser says the folder holds none";
    QQuickItem* open = item("folderOpen");
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->isEnabled());
    test::clickItem(window, open);
    EXPECT_EQ(openedProject(), dir / "home/Projects/Empty");
    EXPECT_TRUE(ProjectStore::exists(dir / "home/Projects/Empty"));
}

TEST_F(FolderChooser, ARowTheUserClicksIsWhatOpenOpens) {
    openChooser();
    doubleClick(row("Projects"));
    ASSERT_TRUE(test::waitUntil([&] { return shown() == dir / "home/Projects"; }));
    QQuickItem* gitproj = row("gitproj");
    ASSERT_NE(gitproj, nullptr);
    // One click chooses the row and leaves the chooser in Projects. Open must then take gitproj,
    // the chosen row, over Projects, the folder shown.
    test::clickItem(window, gitproj);
    EXPECT_TRUE(gitproj->property("chosen").toBool());
    test::clickItem(window, item("folderOpen"));
    EXPECT_EQ(openedProject(), dir / "home/Projects/gitproj");
}

TEST_F(FolderChooser, TheKeyboardAloneGoesIntoAFolderAndOpensIt) {
    openChooser();
    // The list has the focus: Down chooses Documents, Down again Projects, Return goes in;
    // there Return with nothing chosen opens the folder shown.
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Down);
    ASSERT_NE(row("Projects"), nullptr);
    EXPECT_TRUE(row("Projects")->property("chosen").toBool());
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return shown() == dir / "home/Projects"; }));
    // Alt+Up goes to the parent, here from home/Projects back to home, so the way in can be walked
    // a second time.
    QTest::keyClick(window, Qt::Key_Up, Qt::AltModifier);
    ASSERT_TRUE(test::waitUntil([&] { return shown() == dir / "home"; }));
    ASSERT_NE(row("Projects"), nullptr);
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Return);
    // The last Return must wait for this: pressed while home is still shown, it would act on the
    // row chosen there.
    ASSERT_TRUE(test::waitUntil([&] { return shown() == dir / "home/Projects"; }));
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(openedProject(), dir / "home/Projects");
}

TEST_F(FolderChooser, CancelAndEscapeOpenNothing) {
    openChooser();
    test::clickItem(window, item("folderCancel"));
    ASSERT_TRUE(test::waitUntil([&] { return !dialog->property("visible").toBool(); }));
    // Also shows that cancelling left the empty state in place, as openChooser() needs its button
    // to be visible.
    openChooser();
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !dialog->property("visible").toBool(); }));
    // That nothing happens can't be waited for, so a project opening late gets a short while to
    // appear before the check.
    test::pump(100);
    EXPECT_EQ(harness->model().project(), nullptr);
}

} // namespace
} // namespace korvanta::app
