// Tab through the real windows: the walkthrough's checklist page, the project window and the
// settings window. Tab alone reaches every control a mouse can use there, each showing the focus
// ring as it does, Shift+Tab walks back the same way, and Space and Return press what the ring
// is on.
#include <algorithm>
#include <functional>
#include <set>

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "app/App/SettingsPane.hpp"
#include "app/Look/Theme.hpp"
#include "app/Project/ProjectModel.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"
#include "tests/app/Support/LeakCheckPause.hpp"
#include "tests/app/Support/WindowHarness.hpp"

namespace korvanta::app {
namespace {

void walk(QQuickItem* item, const std::function<void(QQuickItem*)>& visit) {
    visit(item);
    for (QQuickItem* child : item->childItems()) {
        walk(child, visit);
    }
}

// How an item is named in a failure: its object name, else its class, with its text.
std::string describe(const QQuickItem* item) {
    if (item == nullptr) {
        return "nothing";
    }
    QString name = item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className()) : item->objectName();
    const QString text = item->property("text").toString();
    if (!text.isEmpty()) {
        name += QStringLiteral(" \"") + text + QLatin1Char('"');
    }
    return name.toStdString();
}

// Whether a left click on the item does something: a button, or an item with a tap handler.
bool clickable(const QQuickItem* item) {
    if (item->inherits("QQuickAbstractButton")) {
        return true;
    }
    for (const QObject* child : item->children()) {
        if (child->inherits("QQuickTapHandler") && child->property("enabled").toBool() &&
            (child->property("acceptedButtons").toInt() & Qt::LeftButton) != 0) {
            return true;
        }
    }
    return false;
}

// Whether the item is on screen: shown, not see-through, and inside the window.
bool onScreen(const QQuickItem* item) {
    if (!test::showing(item) || !item->isEnabled() || item->width() <= 0 || item->height() <= 0) {
        return false;
    }
    const QRectF frame = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRectF window(0, 0, item->window()->width(), item->window()->height());
    return window.intersects(frame);
}

class KeyboardFocus : public ::testing::Test {
protected:
    void SetUp() override {}
    void TearDown() override { harness.reset(); }

    void openMain(bool walkthroughDone) {
        harness = std::make_unique<test::WindowHarness>(dir / "run", nullptr, walkthroughDone);
        window = harness->openWindow();
        ASSERT_NE(window, nullptr);
        activate(window);
    }

    static void activate(QQuickWindow* target) {
        target->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(target, test::windowWait));
        test::pump(200);
    }

    // The ring the window draws, and whether it shows round `item`; an item that draws its own
    // focus (the grid) shows it with its selection ring, in the focus's blue, and the window's
    // ring is away.
    static bool ringRound(QQuickWindow* on, QQuickItem* item) {
        if (item != nullptr && item->property("drawsOwnFocus").toBool()) {
            QQuickItem* selection = test::findItem(item, QStringLiteral("selectionRing"));
            QQuickItem* ring = test::findItem(on, "focusRing");
            return selection != nullptr && test::showing(selection) && ring != nullptr && !ring->isVisible() &&
                   selection->property("border").value<QObject*>()->property("color").value<QColor>() == Theme::blue();
        }
        QQuickItem* ring = test::findItem(on, "focusRing");
        if (ring == nullptr || !ring->isVisible() || item == nullptr) {
            return false;
        }
        const QRectF frame = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
        QQuickItem* framed = item;
        if (auto* other = item->property("focusRingItem").value<QQuickItem*>()) {
            framed = other;
        }
        const QRectF inner = framed->mapRectToScene(QRectF(0, 0, framed->width(), framed->height()));
        // Round the item, or cut to the view that clips it: the ring overlaps the item.
        return frame.intersects(inner) && frame.width() >= 6 && frame.height() >= 6;
    }

    // Presses Tab until the focus comes back round; each stop must show the ring. The stops, in
    // order from the first the Tab reaches.
    static QList<QQuickItem*> tabRound(QQuickWindow* on, int limit = 160) {
        QList<QQuickItem*> stops;
        for (int press = 0; press < limit; ++press) {
            QTest::keyClick(on, Qt::Key_Tab);
            test::pump(30);
            QQuickItem* focus = on->activeFocusItem();
            if (focus == nullptr) {
                ADD_FAILURE() << "Tab " << press + 1 << " left nothing with the focus";
                return stops;
            }
            if (!stops.isEmpty() && focus == stops.front()) {
                return stops;
            }
            if (stops.contains(focus)) {
                ADD_FAILURE() << "Tab came back to " << describe(focus) << " without going round";
                return stops;
            }
            EXPECT_TRUE(test::waitUntil([&] { return ringRound(on, focus); }, 2000))
                << "no focus ring round " << describe(focus);
            stops.append(focus);
        }
        ADD_FAILURE() << "Tab did not come round in " << limit << " presses";
        return stops;
    }

    // Every control a mouse can use under `root` that the Tab round missed, less the ones named
    // in `others` (reached another way, said where).
    static std::vector<std::string> missed(QQuickItem* root, const QList<QQuickItem*>& stops,
                                           const std::set<QString>& others = {}) {
        std::vector<std::string> left;
        walk(root, [&](QQuickItem* item) {
            // The title band moves and zooms the window: the desktop's own keys do that.
            if (!clickable(item) || !onScreen(item) || others.count(item->objectName()) != 0 ||
                item->objectName() == QLatin1String("windowBand")) {
                return;
            }
            // A control inside one the Tab reaches (a row's own tap area) counts as reached.
            for (const QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
                if (stops.contains(const_cast<QQuickItem*>(at))) {
                    return;
                }
            }
            left.push_back(describe(item));
        });
        return left;
    }

    // Shift+Tab from the first stop goes back through the stops in the opposite order.
    static void backRound(QQuickWindow* on, const QList<QQuickItem*>& stops) {
        ASSERT_GE(stops.size(), 2);
        ASSERT_EQ(on->activeFocusItem(), stops.front());
        for (qsizetype at = stops.size() - 1; at >= 0; --at) {
            QTest::keyClick(on, Qt::Key_Backtab, Qt::ShiftModifier);
            test::pump(20);
            EXPECT_EQ(on->activeFocusItem(), stops[at]) << "Shift+Tab from " << describe(stops[(at + 1) % stops.size()]);
        }
    }

    // Tabs to `item`; false when the round does not reach it.
    static bool tabTo(QQuickWindow* on, const QQuickItem* item) {
        for (int press = 0; press < 160 && on->activeFocusItem() != item; ++press) {
            QTest::keyClick(on, Qt::Key_Tab);
            test::pump(10);
        }
        return on->activeFocusItem() == item;
    }

    test::LeakCheckPause leaks;
    test::TempDir dir;
    test::ScopedEnv home{"HOME", (dir / "home").c_str()};
    std::unique_ptr<test::WindowHarness> harness;
    QQuickWindow* window = nullptr;
};

TEST_F(KeyboardFocus, TabReachesEveryControlOfTheWalkthroughsPages) {
    openMain(false);
    QQuickItem* primary = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (primary = test::findItem(window, "primaryButton")) != nullptr && test::showing(primary); }));
    // "Get Started" from the keyboard: Tab to it, then Return.
    ASSERT_TRUE(tabTo(window, primary));
    QTest::keyClick(window, Qt::Key_Return);
    QQuickItem* page = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (page = test::findItem(window, "requirementsStep")) != nullptr && test::showing(page); }))
        << "Return on Get Started turns the page";
    test::pump(1500); // the page's entrance

    const QList<QQuickItem*> stops = tabRound(window);
    const std::vector<std::string> left = missed(window->contentItem(), stops);
    EXPECT_TRUE(left.empty()) << "not reached by Tab: " << ::testing::PrintToString(left);
    // The page's own controls are among the stops (the back button's is its glass segment), in
    // the order the page reads: the back button, "Check Again", "Continue".
    std::vector<qsizetype> places;
    for (const char* name : {"backButton", "checkAgain", "primaryButton"}) {
        QQuickItem* control = test::findItem(window, name);
        ASSERT_NE(control, nullptr) << name;
        const auto found = std::find_if(stops.begin(), stops.end(), [&](const QQuickItem* stop) {
            for (const QQuickItem* at = stop; at != nullptr; at = at->parentItem()) {
                if (at == control) {
                    return true;
                }
            }
            return false;
        });
        ASSERT_NE(found, stops.end()) << name;
        places.push_back(found - stops.begin());
    }
    // Counted round from the back button.
    for (qsizetype& place : places) {
        place = (place - places.front() + stops.size()) % stops.size();
    }
    EXPECT_TRUE(std::is_sorted(places.begin(), places.end())) << ::testing::PrintToString(places);
    backRound(window, stops);

    // The last two pages, each turned from the keyboard; the last one's "Copy" is reached too,
    // and Space presses it.
    for (const char* next : {"resultsStep", "thanksStep"}) {
        SCOPED_TRACE(next);
        QQuickItem* button = nullptr;
        for (QQuickItem* candidate : test::findItems(window->contentItem(), QStringLiteral("primaryButton"))) {
            if (candidate->isEnabled() && test::showing(candidate)) {
                button = candidate;
            }
        }
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(tabTo(window, button));
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(test::waitUntil([&] {
            QQuickItem* shown = test::findItem(window, next);
            return shown != nullptr && test::showing(shown);
        }));
        test::pump(1500);
        const QList<QQuickItem*> pageStops = tabRound(window);
        const std::vector<std::string> pageLeft = missed(window->contentItem(), pageStops);
        EXPECT_TRUE(pageLeft.empty()) << "not reached by Tab: " << ::testing::PrintToString(pageLeft);
    }
    QQuickItem* copy = test::findItem(window, "copyAddress");
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(tabTo(window, copy));
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_TRUE(test::waitUntil([&] { return copy->property("text").toString() == "Copied"; }, 3000));
}

TEST_F(KeyboardFocus, TabReachesEveryControlOfTheProjectWindow) {
    openMain(true);
    harness->model().open(harness->makeProject("Sunrise", {"sun", "moon", "star"}));
    ASSERT_TRUE(test::waitUntil([&] {
        ProjectModel* project = harness->model().project();
        return project != nullptr && project->loaded() && test::findItem(window, "gridPage") != nullptr;
    }));
    test::pump(1000);

    const QList<QQuickItem*> stops = tabRound(window);
    // The grid is one stop: its icons are gone through with the arrow keys and opened with
    // Return (the window's key table).
    EXPECT_TRUE(stops.contains(test::findItem(window, "iconGrid")));
    const std::vector<std::string> left = missed(window->contentItem(), stops);
    EXPECT_TRUE(left.empty()) << "not reached by Tab: " << ::testing::PrintToString(left);
    backRound(window, stops);
}

TEST_F(KeyboardFocus, TheArrowsBringTheFocusToTheGridWhoseSelectedIconIsTheOneRing) {
    openMain(true);
    harness->model().open(harness->makeProject("Sunrise", {"sun", "moon", "star"}));
    ASSERT_TRUE(test::waitUntil([&] {
        ProjectModel* project = harness->model().project();
        return project != nullptr && project->loaded() && test::findItem(window, "iconGrid") != nullptr;
    }));
    test::pump(500);
    ProjectModel* project = harness->model().project();
    QQuickItem* grid = test::findItem(window, "iconGrid");
    QQuickItem* selection = test::findItem(window, "selectionRing");
    QQuickItem* ring = test::findItem(window, "focusRing");
    const auto selectionColour = [&] {
        return selection->property("border").value<QObject*>()->property("color").value<QColor>();
    };

    // Tab into the grid selects its first icon, ringed in blue; no other ring shows.
    ASSERT_FALSE(project->selection().has_value());
    ASSERT_TRUE(tabTo(window, grid));
    ASSERT_TRUE(test::waitUntil([&] { return project->selection().has_value() && test::showing(selection); }, 3000));
    EXPECT_EQ(project->selection(), project->shownIcons().front().id);
    EXPECT_EQ(selectionColour(), Theme::blue());
    EXPECT_FALSE(ring->isVisible());

    // The ring on the Library row, then Right: the selection moves on and the focus comes with
    // it, so the row's ring goes.
    QQuickItem* library = test::findItem(window, "libraryRow");
    ASSERT_TRUE(tabTo(window, library));
    EXPECT_TRUE(ring->isVisible());
    EXPECT_NE(selectionColour(), Theme::blue()) << "a selection without the focus is quieter than the ring";
    QTest::keyClick(window, Qt::Key_Right);
    test::pump(100);
    EXPECT_EQ(window->activeFocusItem(), grid);
    EXPECT_EQ(project->selection(), project->shownIcons().at(1).id);
    EXPECT_TRUE(test::waitUntil([&] { return !ring->isVisible(); }, 2000));
    EXPECT_EQ(selectionColour(), Theme::blue());

    // Return opens the selected icon.
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(test::waitUntil([&] { return project->route().kind == Route::Kind::icon; }, 5000));
}

TEST_F(KeyboardFocus, ReturnAndSpacePressTheControlTheRingIsOnAndAClickGivesThemBackToTheGrid) {
    openMain(true);
    harness->model().open(harness->makeProject("Sunrise", {"sun", "moon"}));
    ASSERT_TRUE(test::waitUntil([&] {
        ProjectModel* project = harness->model().project();
        return project != nullptr && project->loaded() && test::findItem(window, "gridPage") != nullptr;
    }));
    test::pump(500);
    ProjectModel* project = harness->model().project();
    // An icon is selected in the grid, where Return opens it.
    project->moveSelection(1);
    ASSERT_TRUE(project->selection().has_value());

    // The sidebar's Library row: reached with Tab, pressed by Return and by Space, while the
    // selected icon stays where it is.
    QQuickItem* newSet = test::findItem(window, "libraryRow");
    ASSERT_NE(newSet, nullptr);
    ASSERT_TRUE(tabTo(window, newSet));
    QSignalSpy clicked(newSet, SIGNAL(clicked()));
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(clicked.count(), 1) << "Return presses the button the ring is on";
    test::pump(300);
    EXPECT_NE(project->route().kind, Route::Kind::icon) << "Return did not open the selected icon as well";
    ASSERT_TRUE(tabTo(window, newSet));
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 2) << "Space presses it too";

    // A click on the page puts the ring away; Return is the grid's again and opens the icon.
    ASSERT_TRUE(tabTo(window, newSet));
    QQuickItem* page = test::findItem(window, "gridPage");
    const QRectF frame = page->mapRectToScene(QRectF(0, 0, page->width(), page->height()));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, frame.bottomRight().toPoint() - QPoint(30, 30));
    test::pump(100);
    EXPECT_FALSE(test::findItem(window, "focusRing")->isVisible()) << "a click puts the ring away";
    project->moveSelection(1);
    ASSERT_TRUE(project->selection().has_value());
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(test::waitUntil([&] { return project->route().kind == Route::Kind::icon; }, 5000))
        << "Return opens the selected icon once the ring is away";
    EXPECT_EQ(clicked.count(), 2);
}

TEST_F(KeyboardFocus, TabReachesEveryControlOfEachSettingsPage) {
    openMain(true);
    QQuickWindow* settings = harness->openSettings();
    ASSERT_NE(settings, nullptr);
    activate(settings);
    for (const char* pane : {"general", "imageModel", "about"}) {
        SCOPED_TRACE(pane);
        // The page is chosen from the keyboard: Tab to its sidebar row, then Space.
        QQuickItem* row = test::findItem(settings, (std::string("paneRow-") + pane).c_str());
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(tabTo(settings, row)) << "Tab reaches the sidebar's " << pane << " row";
        QTest::keyClick(settings, Qt::Key_Space);
        test::pump(600);
        EXPECT_EQ(harness->model().property("settingsPane").toString(), QString::fromLatin1(pane));

        const QList<QQuickItem*> stops = tabRound(settings);
        const std::vector<std::string> left = missed(settings->contentItem(), stops);
        EXPECT_TRUE(left.empty()) << "not reached by Tab: " << ::testing::PrintToString(left);
        backRound(settings, stops);
    }
}

} // namespace
} // namespace korvanta::app
