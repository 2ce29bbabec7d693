// The module's QML parts, built in a window on the offscreen platform.
#include <memory>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/Look/Look.hpp"
#include "app/Look/MenuAnchor.hpp"
#include "app/Look/Motion.hpp"
#include "tests/app/Support/EventLoop.hpp"

namespace {

// Gives each test its own engine and window. Members are destroyed in reverse order, so the built
// items in owned_ go first, then the window, then the engine they were created by; keep owned_
// last.
class LookQml : public ::testing::Test {
protected:
    LookQml() { korvanta::app::Look::install(engine_); }

    // Builds `body` (QML using the module) inside the window's content item.
    QQuickItem* build(const QByteArray& body) {
        QQmlComponent component(&engine_);
        // The URL only gives the source a name and a base for relative paths; the QML comes from
        // the string and no file is written.
        component.setData("import QtQuick\nimport Korvanta.Look\n" + body, QUrl::fromLocalFile(folder_.filePath("Test.qml")));
        QObject* object = component.create();
        // An ASSERT cannot be used in a function that returns a value, so a failed build is
        // reported here with the QML error and the caller stops on the null result.
        EXPECT_NE(object, nullptr) << component.errorString().toStdString();
        auto* item = qobject_cast<QQuickItem*>(object);
        if (item != nullptr) {
            // This sets the visual parent only and does not pass ownership, which is why the item
            // is also put in owned_.
            item->setParentItem(window_.contentItem());
            owned_.emplace_back(item);
        }
        return item;
    }

    // Searches by objectName through all descendants of root, but not root itself, and gives null
    // when nothing matches.
    static QQuickItem* child(QQuickItem* root, const char* name) { return root->findChild<QQuickItem*>(name); }
    // Lets the event loop run briefly, so that work put off until later, such as layout, is done
    // before a test reads positions and sizes.
    static void settle() { korvanta::test::pump(30); }

    QTemporaryDir folder_;
    QQmlEngine engine_;
    QQuickWindow window_;
    std::vector<std::unique_ptr<QQuickItem>> owned_;
};

} // namespace

TEST_F(LookQml, HairlinesRunAlongTheirEdgeAndTakeNoClicks) {
    QQuickItem* root = build(R"(
        Item {
            width: 40; height: 20
            Hairline { objectName: "bottom"; edge: Qt.BottomEdge }
            Hairline { objectName: "trailing"; edge: Qt.RightEdge; color: Theme.separator }
            Hairline { objectName: "top"; edge: Qt.TopEdge }
            Hairline { objectName: "leading"; edge: Qt.LeftEdge }
        })");
    ASSERT_NE(root, nullptr);
    struct Case {
        const char* name;
        QRectF frame;
    };
    // In the 40 by 20 parent a one-pixel line on the far edge starts at 20 - 1 = 19 or 40 - 1 =
    // 39.
    for (const auto& c : {Case{"bottom", {0, 19, 40, 1}}, Case{"trailing", {39, 0, 1, 20}}, Case{"top", {0, 0, 40, 1}},
                          Case{"leading", {0, 0, 1, 20}}}) {
        QQuickItem* line = child(root, c.name);
        ASSERT_NE(line, nullptr) << c.name;
        EXPECT_EQ(QRectF(line->x(), line->y(), line->width(), line->height()), c.frame) << c.name;
        // Qt Quick delivers no mouse events to a disabled item, so a click on the line reaches
        // what lies under it.
        EXPECT_FALSE(line->isEnabled()) << c.name;
    }
}

TEST_F(LookQml, ChipFlowItemPlacesChildrenLikeTheLayout) {
    QQuickItem* root = build(R"(
        ChipFlow {
            width: 120; spacing: 6
            Rectangle { objectName: "a"; implicitWidth: 50; implicitHeight: 28 }
            Rectangle { objectName: "b"; implicitWidth: 60; implicitHeight: 28 }
            Rectangle { objectName: "hidden"; implicitWidth: 500; implicitHeight: 28; visible: false }
            Rectangle { objectName: "c"; implicitWidth: 40; implicitHeight: 28 }
        })");
    ASSERT_NE(root, nullptr);
    settle();
    // The hidden child, 500 wide, must take neither room nor a gap: b starts at 50 + 6 = 56 and
    // ends at 116, and c, which would end at 162, wraps to 28 + 6 = 34.
    EXPECT_EQ(child(root, "a")->position(), QPointF(0, 0));
    EXPECT_EQ(child(root, "b")->position(), QPointF(56, 0));
    EXPECT_EQ(child(root, "c")->position(), QPointF(0, 34));
    // The implicit width is that of the widest row, 116, and not the 120 the item was given.
    EXPECT_EQ(root->implicitWidth(), 116);
    EXPECT_EQ(root->implicitHeight(), 62);
    // At 200 all three fit in one row of 162, so a change of width alone has to place the children
    // again.
    root->setWidth(200);
    settle();
    EXPECT_EQ(child(root, "c")->position(), QPointF(122, 0));
    EXPECT_EQ(root->implicitHeight(), 28);
}

TEST_F(LookQml, QmlReadsTheApplicationsOneMotionFlag) {
    QQuickItem* item = build(R"(Item { property bool reduced: Motion.reduced })");
    ASSERT_NE(item, nullptr);
    auto* motion = engine_.singletonInstance<korvanta::app::Motion*>(qmlTypeId("Korvanta.Look", 1, 0, "Motion"));
    // The engine must hand out the same object that C++ uses; with a second one, setSetting below
    // would not reach the QML binding.
    EXPECT_EQ(motion, korvanta::app::Motion::instance());
    // A change made from C++ reaches the views (the environment left undecided for it).
    const QByteArray environment = qgetenv("KORVANTA_REDUCE_MOTION");
    qputenv("KORVANTA_REDUCE_MOTION", "");
    // Going true, false, true makes the value change in both directions, whatever it was at the
    // start.
    for (const bool reduce : {true, false, true}) {
        korvanta::app::Motion::instance()->setSetting(reduce);
        EXPECT_EQ(item->property("reduced").toBool(), reduce);
    }
    // The flag and the environment are shared by the whole process, so both are put back for later
    // tests. The setting is cleared once more after the variable is restored, so that the last
    // call is made with the original environment in place.
    korvanta::app::Motion::instance()->setSetting(std::nullopt);
    qputenv("KORVANTA_REDUCE_MOTION", environment);
    korvanta::app::Motion::instance()->setSetting(std::nullopt);
}

TEST_F(LookQml, WashFadesOnlyForANewTintAndTakesNoClicks) {
    QQuickItem* wash = build(R"(Wash { width: 100; height: 100 })");
    ASSERT_NE(wash, nullptr);
    EXPECT_FALSE(wash->isEnabled());
    EXPECT_FALSE(wash->property("tinted").toBool());
    const auto front = [&] { return wash->property("front").toInt(); };
    // The test reads the starting layer instead of assuming it. From 0, a new tint gives 1, the
    // equal tint leaves 1, and the next new tint gives 0 again.
    const int start = front();
    wash->setProperty("tint", QColor(61, 126, 240));
    EXPECT_EQ(front(), 1 - start);
    // The same colour again (a new but equal value) keeps the layer and its fade.
    wash->setProperty("tint", QColor(61, 126, 240));
    EXPECT_EQ(front(), 1 - start);
    wash->setProperty("tint", QColor(217, 119, 87));
    EXPECT_EQ(front(), start);
    // An invalid QVariant stands for no colour, which is different from a transparent one.
    wash->setProperty("tint", QVariant());
    EXPECT_FALSE(wash->property("tinted").toBool());
}

TEST_F(LookQml, ChoiceRowShowsTheChoiceByItsCheckAloneAndChipsDimWhenDisabled) {
    QQuickItem* root = build(R"(
        Column {
            width: 260
            PopoverChoiceRow { objectName: "row"; width: 260; text: "Weather"; current: true }
            PopoverChip { objectName: "chip"; text: "Newest"; chosen: true }
            PopoverChip { objectName: "off"; text: "Off"; enabled: false }
            PopoverChip { objectName: "plain"; text: "Plain" }
            PopoverChip { objectName: "symbol"; text: "Plain"; symbol: "star" }
        })");
    ASSERT_NE(root, nullptr);
    settle();
    QQuickItem* row = child(root, "row");
    EXPECT_EQ(row->height(), 36);
    const QColor rowPlate = row->property("background").value<QQuickItem*>()->property("color").value<QColor>();
    // Stored in eight bits, 0.06 becomes 15/255, about 0.0588, so the comparison needs a small
    // tolerance.
    EXPECT_NEAR(rowPlate.alphaF(), 0.06, 0.002);
    // The mask drops the alpha, already checked above, and leaves only the white to compare.
    EXPECT_EQ(rowPlate.rgb() & 0xffffff, 0xffffffu);
    QQuickItem* chip = child(root, "chip");
    EXPECT_EQ(chip->height(), 28);
    const QColor chipPlate = chip->property("background").value<QQuickItem*>()->property("color").value<QColor>();
    EXPECT_EQ(chipPlate, QColor(61, 126, 240));
    EXPECT_EQ(child(root, "off")->opacity(), 0.5);
    EXPECT_EQ(chip->opacity(), 1);
    // A symbol adds its width and the 6-pixel gap; without one the title stands alone.
    EXPECT_GT(child(root, "symbol")->implicitWidth(), child(root, "plain")->implicitWidth() + 6);
}

TEST_F(LookQml, MenuAnchorHangsTheMenuBelowItsItemAndTracksWhatIsShown) {
    QQuickItem* root = build(R"(
        Item {
            width: 300; height: 300
            property alias anchor: anchor
            property alias menu: menu
            property alias content: content
            Rectangle { id: spot; objectName: "spot"; x: 20; y: 30; width: 120; height: 28 }
            MenuAnchor { id: anchor }
            MenuContent { id: content }
            KitMenu { id: menu; content: content }
        })");
    ASSERT_NE(root, nullptr);
    auto* anchor = root->property("anchor").value<korvanta::app::MenuAnchor*>();
    // The menu is held as a plain QObject, so its state is read through property names and it is
    // closed with invokeMethod.
    auto* menu = root->property("menu").value<QObject*>();
    ASSERT_NE(anchor, nullptr);
    // No anchor item yet: nothing is shown and nothing fails.
    EXPECT_FALSE(anchor->pop(menu, 4));
    EXPECT_EQ(anchor->shown(), nullptr);
    EXPECT_FALSE(menu->property("visible").toBool());

    anchor->setItem(child(root, "spot"));
    EXPECT_TRUE(anchor->pop(menu, 4));
    EXPECT_EQ(anchor->shown(), menu);
    // The position is relative to the anchor item, which becomes the menu's parent, so x is 0
    // although the item stands at 20. Downwards it is the item's height of 28, the gap of 4 passed
    // to pop, and 5 more.
    EXPECT_EQ(menu->property("x").toDouble(), 0);
    EXPECT_EQ(menu->property("y").toDouble(), 28 + 4 + 5);
    EXPECT_EQ(menu->property("parent").value<QQuickItem*>(), child(root, "spot"));
    QMetaObject::invokeMethod(menu, "close");
    // Closing may not finish at once, so the test waits until the anchor has let go of the menu
    // before it is popped again.
    EXPECT_TRUE(korvanta::test::waitUntil([&] { return anchor->shown() == nullptr; }));

    // Near the window's right edge the menu moves left to stay inside it, whole.
    window_.resize(300, 300);
    child(root, "spot")->setX(250);
    EXPECT_TRUE(anchor->pop(menu, 4));
    // The width depends on the menu's content and style, so it is read and not fixed here; the
    // check that it is above 0 keeps the next one meaningful.
    const double width = menu->property("implicitWidth").toDouble();
    EXPECT_GT(width, 0);
    // The menu's right edge belongs at 300 - 8 = 292 in the window, and taking off the item's 250
    // turns that into its own coordinates. A menu 120 wide would get x = -78, left of the item.
    EXPECT_DOUBLE_EQ(menu->property("x").toDouble(), 300 - 8 - width - 250);
    QMetaObject::invokeMethod(menu, "close");
    EXPECT_TRUE(korvanta::test::waitUntil([&] { return anchor->shown() == nullptr; }));

    // The anchor item goes away: pop shows nothing again.
    anchor->setItem(child(root, "spot"));
    // Deleting the child directly is fine for teardown: it leaves its parent's list of children as
    // it is destroyed, and owned_ holds only the root. The anchor must then report null instead of
    // keeping the old pointer.
    delete child(root, "spot");
    EXPECT_EQ(anchor->item(), nullptr);
    EXPECT_FALSE(anchor->pop(menu, 8));
}

TEST_F(LookQml, KitMenuListsTheContentsEntries) {
    QQuickItem* root = build(R"(
        Item {
            property alias menu: menu
            property int chosen: 0
            MenuContent { id: content }
            KitMenu { id: menu; content: content }
            Component.onCompleted: {
                content.addSection(null, [{ title: "Automatic", run: function() { chosen += 1 } }])
                content.addSection("OpenAI", [{ title: "gpt-image-1", subtitle: "$0.04", checked: true }])
            }
        })");
    ASSERT_NE(root, nullptr);
    settle();
    auto* menu = root->property("menu").value<QObject*>();
    // The section with a null title adds no header, while the second one brings a separator and
    // its header along with its entry.
    EXPECT_EQ(menu->property("count").toInt(), 4);  // item, separator, header, item
    auto* content = menu->property("content").value<QObject*>();
    // Triggering entry 0 must run the function given in QML. The result of invokeMethod is not
    // read, since a call that fails leaves chosen at 0 and the next check catches it.
    QMetaObject::invokeMethod(content, "trigger", Q_ARG(int, 0));
    EXPECT_EQ(root->property("chosen").toInt(), 1);
}

TEST_F(LookQml, EveryControlLoads) {
    QQuickItem* root = build(R"(
        Column {
            RoleText { text: "<b>not bold</b>"; objectName: "plain" }
            SectionLabel { text: "S" }
            CountBadge { text: "3" }
            SetGlyph { color: "red" }
            GlassDivider { height: 12 }
            IconButton { symbol: "plus" }
            SecondaryButton { objectName: "capsule"; text: "Go"; buttonHeight: 24 }
            GlassSegmentButton { symbol: "photo" }
            PopoverRule { width: 100 }
            PopoverSection { width: 200; title: "T"; PopoverChip { text: "c" } }
            Panel { cornerRadius: 12; Text { text: "in a panel" } }
            Backdrop { width: 10; height: 10 }
            CheckDisc {}
            Symbol { name: "folder.fill" }
        })");
    // All the controls share one component, so a single type that fails to load makes the whole
    // build null; the message from build names the error.
    ASSERT_NE(root, nullptr);
    settle();
    // As plain text the title shows its tags as typed, so markup in a name cannot change how it is
    // drawn.
    EXPECT_EQ(child(root, "plain")->property("textFormat").toInt(), 0 /* Text.PlainText */);
    QQuickItem* capsule = child(root, "capsule");
    EXPECT_EQ(capsule->height(), 24);
    EXPECT_EQ(capsule->property("resolvedPadding").toDouble(), 10);
}
