// Where the focus ring goes and how round it is, for items built in a window on the offscreen
// platform: the ring's corners follow the plate it goes round, and a view that clips keeps the
// ring inside its edge, or hides it once the item is scrolled out.
#include <memory>

#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/Look/FocusFollower.hpp"
#include "app/Look/Look.hpp"
#include "tests/app/Support/EventLoop.hpp"

namespace korvanta::app {
namespace {

constexpr double reach = FocusFollower::reach;

class FocusFollowerTest : public ::testing::Test {
protected:
    FocusFollowerTest() { Look::install(engine_); }

    QQuickItem* build(const QByteArray& body) {
        QQmlComponent component(&engine_);
        component.setData("import QtQuick\nimport QtQuick.Controls.Basic\nimport Korvanta.Look\n" + body,
                          QUrl::fromLocalFile(folder_.filePath("Test.qml")));
        auto* item = qobject_cast<QQuickItem*>(component.create());
        EXPECT_NE(item, nullptr) << component.errorString().toStdString();
        if (item != nullptr) {
            item->setParentItem(window_.contentItem());
            owned_.emplace_back(item);
        }
        return item;
    }

    static QQuickItem* child(QQuickItem* root, const char* name) { return root->findChild<QQuickItem*>(name); }

    QTemporaryDir folder_;
    QQmlEngine engine_;
    QQuickWindow window_;
    std::vector<std::unique_ptr<QQuickItem>> owned_;
};

TEST_F(FocusFollowerTest, TheRingsCornersFollowThePlateItGoesRound) {
    QQuickItem* root = build(R"(
        Item {
            width: 400; height: 100
            Rectangle { objectName: "plate"; width: 60; height: 30; radius: 8 }
            Item { objectName: "told"; width: 60; height: 30; property real focusRingRadius: 5 }
            Button { objectName: "button"; width: 60; height: 30; background: Rectangle { radius: 10 } }
            Item { objectName: "plain"; width: 60; height: 30 }
            Rectangle { objectName: "pill"; width: 60; height: 20; radius: 40 }
            Item { objectName: "square"; width: 60; height: 30; property real focusRingRadius: 0 }
        })");
    ASSERT_NE(root, nullptr);
    struct Case {
        const char* name;
        double radius;
    };
    for (const Case& c : {Case{"plate", 8 + reach}, Case{"told", 5 + reach}, Case{"button", 10 + reach},
                          Case{"plain", 4 + reach}, Case{"pill", 10 + reach}, Case{"square", reach}}) {
        QQuickItem* item = child(root, c.name);
        ASSERT_NE(item, nullptr) << c.name;
        EXPECT_DOUBLE_EQ(FocusFollower::radiusFor(item), c.radius) << c.name;
    }
}

TEST_F(FocusFollowerTest, AViewThatClipsKeepsTheRingInsideItsEdge) {
    QQuickItem* root = build(R"(
        Item {
            x: 20; y: 10; width: 300; height: 200
            Item { objectName: "free"; x: 10; y: 20; width: 40; height: 24 }
            Item {
                x: 100; width: 120; height: 60; clip: true
                Item { objectName: "row"; width: 120; height: 30 }
                Item { objectName: "cut"; y: 45; width: 120; height: 30 }
                Item { objectName: "gone"; y: 70; width: 120; height: 30 }
                Item { objectName: "hidden"; width: 40; height: 20; visible: false }
                Item { objectName: "faded"; width: 40; height: 20; opacity: 0 }
            }
        })");
    ASSERT_NE(root, nullptr);
    struct Case {
        const char* name;
        QRectF frame;
    };
    for (const Case& c : {
             // Out in the open: 3 beyond each edge.
             Case{"free", {30 - reach, 30 - reach, 40 + 2 * reach, 24 + 2 * reach}},
             // A full-width row of a clipping list: the sides and top stay on the list's edge.
             Case{"row", {120, 10, 120, 30 + reach}},
             // Half scrolled out: cut at the list's bottom.
             Case{"cut", {120, 55 - reach, 120, 15 + reach}},
             // Scrolled out, hidden, see-through: no ring.
             Case{"gone", {}},
             Case{"hidden", {}},
             Case{"faded", {}},
         }) {
        QQuickItem* item = child(root, c.name);
        ASSERT_NE(item, nullptr) << c.name;
        EXPECT_EQ(FocusFollower::frameFor(item), c.frame) << c.name;
    }
}

TEST_F(FocusFollowerTest, ARingOnlyAfterTabAndOnlyOnWhatTabReaches) {
    QQuickItem* root = build(R"(
        Item {
            width: 300; height: 100
            Button { objectName: "first"; text: "First"; width: 80; height: 30 }
            Button { objectName: "second"; text: "Second"; x: 100; width: 80; height: 30 }
            TextField { objectName: "field"; x: 200; width: 80; height: 30 }
        })");
    ASSERT_NE(root, nullptr);
    window_.resize(300, 100);
    window_.show();
    window_.requestActivate();
    ASSERT_TRUE(test::waitUntil([&] { return window_.isActive(); }, 5000));
    FocusFollower follower;
    follower.setWindow(&window_);
    QQuickItem* first = child(root, "first");
    QQuickItem* second = child(root, "second");

    // Focus given by a click shows no ring.
    first->forceActiveFocus(Qt::MouseFocusReason);
    test::pump(20);
    EXPECT_FALSE(follower.shown());

    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(&window_, &tab);
    test::pump(20);
    EXPECT_EQ(window_.activeFocusItem(), second);
    EXPECT_TRUE(follower.shown());
    EXPECT_EQ(follower.target(), second);
    EXPECT_EQ(follower.frame(), FocusFollower::frameFor(second));

    // Return and Space are the button's; an arrow key is not; in a text field none is.
    const QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    const QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    const QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    EXPECT_TRUE(FocusFollower::takesKey(&window_, enter));
    EXPECT_TRUE(FocusFollower::takesKey(&window_, space));
    EXPECT_FALSE(FocusFollower::takesKey(&window_, left));
    QCoreApplication::sendEvent(&window_, &tab);
    test::pump(20);
    EXPECT_EQ(follower.target(), child(root, "field"));
    EXPECT_FALSE(FocusFollower::takesKey(&window_, enter));

    // A press of the pointer puts the ring away.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(150, 80), QPointF(150, 80), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&window_, &press);
    test::pump(20);
    EXPECT_FALSE(follower.shown());
    EXPECT_FALSE(FocusFollower::takesKey(&window_, enter));
}

} // namespace
} // namespace korvanta::app
