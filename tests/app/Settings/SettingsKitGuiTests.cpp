// The settings kit's blocks, laid out in a window of their own.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "../Support/EventLoop.hpp"
#include "app/Look/Look.hpp"

namespace korvanta::app {
namespace {

// The page under test. Its sections differ in how many rows show (one, three, and three with the
// first hidden), and the rows and values have fixed widths so that their texts are sure to wrap.
// Tests find the blocks by objectName, so renaming one here breaks the lookup.
const char* kitPage = R"(
import QtQuick
import QtQuick.Window
import Korvanta.App

Window {
    width: 520
    height: 1000
    visible: true
    Column {
        width: 480
        spacing: 10
        SettingsSection { objectName: "one"; title: "One"; SettingsRow { title: "A" } }
        SettingsSection {
            objectName: "three"
            SettingsRow { title: "A" }
            SettingsRow { title: "B" }
            SettingsRow { title: "C" }
        }
        SettingsSection {
            objectName: "firstLeftOut"
            title: "Left out"
            footer: "A footer that says a little more."
            SettingsRow { objectName: "leftOut"; visible: false; title: "A" }
            SettingsRow { objectName: "firstShown"; title: "B" }
            SettingsRow { title: "C" }
        }
        SettingsRow { objectName: "plain"; title: "No detail" }
        SettingsRow {
            objectName: "long"
            width: 300
            title: "Long"
            detail: "A detail long enough to need more than one line in a row of three hundred points, and then some more."
        }
        SettingsValue {
            objectName: "value"
            maximumWidth: 120
            text: "A value text long enough to fill three lines of a narrow trailing column, or more."
        }
        SettingsTile { objectName: "tile30"; side: 30; symbol: "gearshape.fill"; tint: "gray" }
        SettingsTile { objectName: "tile20"; side: 20; symbol: "gearshape.fill"; tint: "gray" }
        AppIconView { objectName: "icon"; side: 72 }
    }
}
)";

// Builds the page anew for each test, so sizes and visibility start from the same layout.
class SettingsKit : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed on the engine before the page is created from it, so the blocks find the look
        // in place while they are built.
        Look::install(engine);
        QQmlComponent component(&engine);
        // The page is compiled from the string; the URL only gives relative references a base and
        // errors a file name.
        component.setData(kitPage, QUrl("qrc:/kit-test/Page.qml"));
        root.reset(component.create());
        // A fatal failure in SetUp keeps googletest from running the test body, so tests may use
        // the window without checking it.
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        window = qobject_cast<QQuickWindow*>(root.get());
        ASSERT_NE(window, nullptr);
        // Gives the event loop time to lay out and wrap the texts before sizes are read.
        test::pump(100);
    }

    // Reports a missing name but returns null, since a fatal assertion cannot be used in a
    // function that returns a value.
    QQuickItem* item(const char* name) {
        auto* found = window->findChild<QQuickItem*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // isVisible() is also false for an item inside a hidden parent, so the separator of a hidden
    // row is not counted.
    static int shownSeparators(QQuickItem* in) {
        int shown = 0;
        for (QQuickItem* separator : in->findChildren<QQuickItem*>("separator")) {
            shown += separator->isVisible() ? 1 : 0;
        }
        return shown;
    }

    // Declared before the root object so that it outlives it. The window pointer is the same root
    // seen by its type and owns nothing.
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    QQuickWindow* window = nullptr;
};

// A section with n shown rows has n - 1 separators: one row gives 0, three give 2, and three with
// the first hidden give 1.
TEST_F(SettingsKit, SeparatorsFallOnlyBetweenShownRows) {
    EXPECT_EQ(shownSeparators(item("one")), 0);
    EXPECT_EQ(shownSeparators(item("three")), 2);
    EXPECT_EQ(shownSeparators(item("firstLeftOut")), 1) << "the row left out takes its separator with it";
    EXPECT_FALSE(item("firstShown")->property("separated").toBool()) << "the first shown row has none above it";
    EXPECT_FALSE(item("leftOut")->isVisible());

    // A section without title starts with its card; one without footer ends with it.
    QQuickItem* three = item("three");
    // A section has three children in a fixed order: title, card, footer. The title and footer
    // stay as hidden items when they have no text, so the card is at index 1 either way.
    const QList<QQuickItem*> parts = three->childItems();
    ASSERT_EQ(parts.size(), 3);
    EXPECT_FALSE(parts[0]->isVisible()) << "no title";
    EXPECT_EQ(parts[1]->y(), 0);
    EXPECT_FALSE(parts[2]->isVisible()) << "no footer";
    EXPECT_EQ(three->height(), parts[1]->height());
    // The same card index in a section with both texts; the 30 is a lower bound on the room they
    // take, not an exact size.
    EXPECT_GT(item("firstLeftOut")->height(), item("firstLeftOut")->childItems()[1]->height() + 30)
        << "title and footer around the card";
}

// Compares a row without detail, which stays at the minimum of 40, with one 300 wide whose detail
// wraps and pushes it higher.
TEST_F(SettingsKit, RowsAreAtLeastFortyHighAndGrowWithTheirDetail) {
    QQuickItem* plain = item("plain");
    EXPECT_EQ(plain->height(), 40);
    auto* plainDetail = plain->findChild<QQuickItem*>("detail");
    ASSERT_NE(plainDetail, nullptr);
    EXPECT_FALSE(plainDetail->isVisible()) << "only the title";
    QQuickItem* longRow = item("long");
    auto* detail = longRow->findChild<QQuickItem*>("detail");
    ASSERT_NE(detail, nullptr);
    EXPECT_GT(detail->property("lineCount").toInt(), 1);
    EXPECT_FALSE(detail->property("truncated").toBool()) << "a detail is never cut short";
    EXPECT_GT(longRow->height(), 40);
}

// The text needs at least three lines at a width of 120, so a line count of 2 together with the
// truncated flag shows that the limit was applied.
TEST_F(SettingsKit, AValueIsCutAfterTwoLinesAtTheTrailingEdge) {
    QQuickItem* value = item("value");
    EXPECT_EQ(value->property("lineCount").toInt(), 2);
    EXPECT_TRUE(value->property("truncated").toBool());
    EXPECT_EQ(value->property("horizontalAlignment").toInt(), Qt::AlignRight);
    EXPECT_LE(value->width(), 120);
}

// Radius and symbol size scale with the side, by 0.27 and 0.52: a side of 30 gives 8.1 and 15.6, a
// side of 20 gives 5.4 and 10.4.
TEST_F(SettingsKit, TilesAndTheIconFollowTheirSide) {
    struct Case {
        const char* name;
        double radius, symbol;
    };
    for (const Case& c : {Case{"tile30", 8.1, 15.6}, Case{"tile20", 5.4, 10.4}}) {
        QQuickItem* tile = item(c.name);
        ASSERT_NE(tile, nullptr);
        EXPECT_NEAR(tile->property("radius").toDouble(), c.radius, 1e-9) << c.name;
        // The symbol is expected to be the tile's single child, which is why index 0 is read
        // below.
        ASSERT_EQ(tile->childItems().size(), 1);
        EXPECT_NEAR(tile->childItems()[0]->property("size").toDouble(), c.symbol, 1e-9) << c.name;
    }
    QQuickItem* icon = item("icon");
    EXPECT_EQ(icon->width(), 72);
    EXPECT_EQ(icon->height(), 72);
    const double scale = window->devicePixelRatio();
    // The image is decoded at device pixels to stay sharp: at a ratio of 2, the 72 wide icon asks
    // for 144 by 144.
    EXPECT_EQ(icon->property("sourceSize").toSize(), QSize(qRound(72 * scale), qRound(72 * scale)));
    EXPECT_EQ(icon->property("status").toInt(), 1) << "the application's icon loads (Image.Ready)";
}

} // namespace
} // namespace korvanta::app
