// The main window's panels through the real window, driven with keys: one modal panel at a
// time (the requirements sheet waits for the folder chooser, whichever asked first), and every
// popover and menu of the project window takes the focus when it opens from the keyboard, keeps
// Tab inside itself, closes on Escape and gives the focus back to the control that opened it.
#include <filesystem>
#include <memory>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "app/Onboarding/OnboardingModel.hpp"
#include "app/Project/ProjectModel.hpp"
#include "app/Requirements/RequirementsModel.hpp"
#include "tests/app/Banners/RealModels.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/LeakCheckPause.hpp"
#include "tests/app/Support/WindowHarness.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

bool within(const QQuickItem* item, const QQuickItem* root) {
    return item != nullptr && root != nullptr && (item == root || root->isAncestorOf(item));
}

// The popup item an item lies in; none outside every popup.
QQuickItem* popupAround(QQuickItem* item) {
    for (QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
        if (at->inherits("QQuickPopupItem")) {
            return at;
        }
    }
    return nullptr;
}

class Panels : public ::testing::Test {
protected:
    // The real requirements model with neither agent installed (so the sheet has something to
    // say) and a home with Projects/Sunrise for the chooser.
    void start(bool walkthroughDone) {
        fs::create_directories(dir / "models" / "home" / "Projects" / "Sunrise");
        models = std::make_unique<test::RealModels>(dir / "models");
        models->letInstall();
        harness = std::make_unique<test::WindowHarness>(
            dir / "app",
            [&](AppModel::Options& options) {
                models->adjust(options);
                options.requirementsModel.resolveClaude = [](bool) -> std::optional<CLIInstall> { return std::nullopt; };
            },
            walkthroughDone);
        requirements = qobject_cast<RequirementsModel*>(harness->model().requirements().object());
        ASSERT_NE(requirements, nullptr);
        window = harness->openWindow();
        ASSERT_NE(window, nullptr);
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, test::windowWait));
        ASSERT_TRUE(test::waitUntil([&] { return !requirements->checking() && requirements->report().settled(); }));
    }
    void TearDown() override {
        harness.reset();
        models.reset();
    }

    QQuickItem* item(const char* name) const { return test::findItem(window, name); }
    QQuickItem* focus() const { return window->activeFocusItem(); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window, key, modifiers);
        test::pump(20);
    }
    bool tabTo(const QQuickItem* target) {
        for (int press = 0; press < 120 && !within(focus(), target); ++press) {
            key(Qt::Key_Tab);
        }
        return within(focus(), target);
    }
    bool sheetUp() const { return item("rootView")->property("presentedSheet").value<QQuickItem*>() != nullptr; }
    QQuickItem* sheet() const {
        QObject* popup = window->findChild<QObject*>("requirementsSheet");
        return popup != nullptr ? popup->property("contentItem").value<QQuickItem*>()->parentItem() : nullptr;
    }
    QObject* chooser() const { return window->findChild<QObject*>("folderDialog"); }
    bool chooserUp() const { return chooser() != nullptr && chooser()->property("visible").toBool(); }
    QQuickItem* chooserItem() const { return chooser()->property("contentItem").value<QQuickItem*>()->parentItem(); }

    // The chooser from its list with the keys: Projects ▸ Sunrise, then Tab to Open and Return.
    void openSunrise() {
        QObject* browser = window->findChild<QObject*>("folderBrowser");
        ASSERT_NE(browser, nullptr);
        const auto chosen = [&] { return browser->property("targetName").toString(); };
        for (int press = 0; press < 10 && chosen() != "Projects"; ++press) {
            key(Qt::Key_Down);
        }
        ASSERT_EQ(chosen(), "Projects");
        key(Qt::Key_Return);
        ASSERT_TRUE(test::waitUntil([&] { return browser->property("path").toString().endsWith("Projects"); }, 5000));
        for (int press = 0; press < 10 && chosen() != "Sunrise"; ++press) {
            key(Qt::Key_Down);
        }
        ASSERT_EQ(chosen(), "Sunrise");
        ASSERT_TRUE(tabTo(test::findItem(chooserItem(), "folderOpen")));
        key(Qt::Key_Return);
        ASSERT_TRUE(test::waitUntil([&] {
            ProjectModel* project = harness->model().project();
            return project != nullptr && project->loaded();
        }));
    }

    test::LeakCheckPause leaks;
    test::TempDir dir;
    std::unique_ptr<test::RealModels> models;
    std::unique_ptr<test::WindowHarness> harness;
    RequirementsModel* requirements = nullptr;
    QQuickWindow* window = nullptr;
};

TEST_F(Panels, StartDesigningOpensTheChooserAloneAndTheHeldSheetOnceItCloses) {
    start(false);
    auto* walkthrough = qobject_cast<OnboardingModel*>(harness->model().onboarding().object());
    ASSERT_NE(walkthrough, nullptr);
    // Return on each page; the last one's "Start Designing" finishes.
    for (int page = 0; page < 4 && walkthrough->shown(); ++page) {
        test::pump(300);
        key(Qt::Key_Return);
        if (page < 3) {
            ASSERT_TRUE(test::waitUntil([&] { return walkthrough->index() == page + 1; }, 5000)) << page;
        }
    }
    ASSERT_TRUE(test::waitUntil([&] { return !walkthrough->shown() && chooserUp(); }));
    EXPECT_TRUE(requirements->shown()) << "the walkthrough's sheet is asked for";
    test::pump(500);
    EXPECT_FALSE(sheetUp()) << "the sheet does not open over the chooser";
    EXPECT_TRUE(within(focus(), chooserItem()));

    // Escape puts the chooser away; the sheet comes up then, with the focus; Escape closes it
    // and the empty state is left.
    key(Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !chooserUp() && sheetUp(); }, 5000));
    EXPECT_TRUE(test::waitUntil([&] { return within(focus(), sheet()); }, 3000));
    key(Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !sheetUp() && !requirements->shown(); }, 5000));
    EXPECT_FALSE(chooserUp());
    EXPECT_EQ(harness->model().project(), nullptr);
}

TEST_F(Panels, TheSheetAskedForWhileTheChooserIsUpComesOverTheProjectItOpens) {
    start(true);
    // The launch sheet (something required is missing) is put away first.
    if (test::waitUntil([&] { return sheetUp(); }, 3000)) {
        key(Qt::Key_Escape);
        ASSERT_TRUE(test::waitUntil([&] { return !sheetUp(); }, 5000));
    }
    key(Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return chooserUp() && within(focus(), chooserItem()); }, 5000));
    // The settings window's Image Model page asks for the sheet meanwhile.
    requirements->show();
    test::pump(500);
    EXPECT_FALSE(sheetUp()) << "the sheet does not open over the chooser";
    EXPECT_TRUE(within(focus(), chooserItem()));

    openSunrise();
    ASSERT_TRUE(test::waitUntil([&] { return sheetUp(); }, 5000)) << "the sheet comes once the chooser closed";
    EXPECT_FALSE(chooserUp());
    // Over the project, it keeps the focus while the project's views come up under it.
    ASSERT_TRUE(test::waitUntil([&] { return test::findItem(window, "composerText") != nullptr; }));
    test::pump(1000);
    EXPECT_TRUE(within(focus(), sheet())) << test::nameOf(focus()).toStdString();
    // Tab goes round the sheet's controls and never under it.
    for (int press = 0; press < 12; ++press) {
        key(Qt::Key_Tab);
        ASSERT_TRUE(within(focus(), sheet())) << "Tab " << press + 1 << " went to " << test::nameOf(focus()).toStdString();
    }
    // Return presses Done when the ring is on no control of the sheet.
    test::clickItem(window, test::findItem(sheet(), "sheetTitle"));
    key(Qt::Key_Return);
    EXPECT_TRUE(test::waitUntil([&] { return !sheetUp() && !requirements->shown(); }, 5000));
}

TEST_F(Panels, EveryPopoverAndMenuOfTheProjectWindowTakesTheFocusAndGivesItBack) {
    start(true);
    if (test::waitUntil([&] { return sheetUp(); }, 3000)) {
        key(Qt::Key_Escape);
        ASSERT_TRUE(test::waitUntil([&] { return !sheetUp(); }, 5000));
    }
    // A Claude Code the login shell finds, so the composer's options can open.
    test::writeFile(dir / "app" / "bin" / "claude", "#!/bin/sh\necho '2.1.0 (Claude Code)'\n");
    fs::permissions(dir / "app" / "bin" / "claude", fs::perms::owner_all);
    harness->model().open(harness->makeProject("Harbor", {"anchor", "buoy", "crane"}));
    ProjectModel* project = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        project = harness->model().project();
        return project != nullptr && project->loaded() && item("gridPage") != nullptr;
    }));
    project->show(Route::ofSet(project->sets().front().id));
    ASSERT_TRUE(test::waitUntil([&] { return item("optionsButton") != nullptr && item("optionsButton")->isEnabled(); }))
        << "the chat found no Claude Code";
    test::pump(800);
    // Each panel's opener, reached with Tab and pressed with Return.
    for (const char* opener : {"projectButton", "optionsButton", "arrangeButton", "menuButton"}) {
        SCOPED_TRACE(opener);
        QQuickItem* button = item(opener);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(tabTo(button));
        QQuickItem* from = focus();
        key(Qt::Key_Return);
        QQuickItem* panel = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (panel = popupAround(focus())) != nullptr; }, 3000))
            << "the panel took no focus: " << test::nameOf(focus()).toStdString();
        for (int press = 0; press < 6; ++press) {
            key(Qt::Key_Tab);
            ASSERT_TRUE(within(focus(), panel)) << "Tab " << press + 1 << " went to " << test::nameOf(focus()).toStdString();
        }
        key(Qt::Key_Escape);
        ASSERT_TRUE(test::waitUntil([&] { return !panel->isVisible() || panel->parentItem() == nullptr; }, 3000))
            << "Escape did not close it";
        EXPECT_TRUE(test::waitUntil([&] { return focus() == from; }, 3000))
            << "the focus went to " << test::nameOf(focus()).toStdString();
        test::pump(200);
    }
}

} // namespace
} // namespace korvanta::app
