// A window's panels and the keyboard, in a window on the offscreen platform driven with keys and
// clicks: a modal panel takes the focus when it opens and keeps it while something under it
// asks for it, Tab stays inside it, Escape closes it and the focus goes back to where it was;
// a panel asked for while another is up waits for it.
#include <memory>
#include <string>

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/Look/Look.hpp"
#include "app/Look/PanelFocus.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"

namespace korvanta::app {
namespace {

// Two buttons and a field under two modal panels and a popover; `sheet` takes a field of its own
// on its second opening.
constexpr const char* scene = R"(
import QtQuick
import QtQuick.Controls.Basic
import Korvanta.Look

ApplicationWindow {
    id: window
    width: 480; height: 360
    property int opened: 0
    function askSheet() { Panels.whenFree(window.contentItem, () => { window.opened += 1; sheet.open() }) }
    function askDialog() { Panels.whenFree(window.contentItem, () => dialog.open()) }

    Column {
        Button { objectName: "opener"; text: "Open"; onClicked: window.askSheet() }
        TextField { objectName: "field"; width: 200 }
        Button { objectName: "other"; text: "Other" }
        Button { objectName: "popoverButton"; text: "More"; onClicked: popover.open() }
    }
    Popup {
        id: sheet
        objectName: "sheet"
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        parent: Overlay.overlay
        x: 100; y: 100; width: 200; height: 120
        contentItem: Column {
            Button { objectName: "first"; text: "First" }
            Button { objectName: "second"; text: "Second"; onClicked: sheet.close() }
        }
    }
    Popup {
        id: dialog
        objectName: "dialog"
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        parent: Overlay.overlay
        x: 120; y: 120; width: 160; height: 80
        contentItem: Column { Button { objectName: "dialogButton"; text: "OK"; onClicked: dialog.close() } }
    }
    Popup {
        id: popover
        objectName: "popover"
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        x: 300; y: 10; width: 150; height: 90
        contentItem: Column {
            Button { objectName: "popoverFirst"; text: "A" }
            Button { objectName: "popoverSecond"; text: "B" }
        }
    }
    FocusRing { window: window }
}
)";

class PanelFocusTest : public ::testing::Test {
protected:
    void SetUp() override {
        Look::install(engine_);
        QQmlComponent component(&engine_);
        component.setData(scene, QUrl::fromLocalFile(folder_.filePath("Scene.qml")));
        window_.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_NE(window_, nullptr) << component.errorString().toStdString();
        window_->show();
        window_->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get(), test::windowWait));
        keeper_ = PanelFocus::of(window_.get());
        ASSERT_NE(keeper_, nullptr);
    }

    QQuickItem* item(const char* name) { return test::findItem(window_->contentItem(), QString::fromLatin1(name)); }
    QObject* popup(const char* name) { return window_->findChild<QObject*>(QString::fromLatin1(name)); }
    // The item a popup's contents hang on.
    QQuickItem* panelItem(const char* name) {
        return popup(name)->property("contentItem").value<QQuickItem*>()->parentItem();
    }
    bool open(const char* name) { return popup(name)->property("visible").toBool(); }
    QQuickItem* focus() { return window_->activeFocusItem(); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window_.get(), key, modifiers);
        test::pump(20);
    }
    bool tabTo(QQuickItem* target) {
        for (int press = 0; press < 20 && focus() != target; ++press) {
            key(Qt::Key_Tab);
        }
        return focus() == target;
    }

    QTemporaryDir folder_;
    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
    PanelFocus* keeper_ = nullptr;
};

TEST_F(PanelFocusTest, AModalPanelTakesTheFocusKeepsTabAndGivesItBackOnEscape) {
    QQuickItem* opener = item("opener");
    ASSERT_TRUE(tabTo(opener));
    key(Qt::Key_Space);
    ASSERT_TRUE(test::waitUntil([&] { return open("sheet"); }, 3000));
    QQuickItem* sheet = panelItem("sheet");
    ASSERT_TRUE(test::waitUntil([&] { return PanelFocus::inside(focus(), sheet); }, 3000));
    EXPECT_TRUE(keeper_->modalUp());

    // Tab and Shift+Tab go round the sheet's two buttons only.
    QList<QQuickItem*> reached;
    for (int press = 0; press < 6; ++press) {
        key(Qt::Key_Tab);
        ASSERT_TRUE(PanelFocus::inside(focus(), sheet)) << "Tab " << press + 1 << " left the sheet";
        if (!reached.contains(focus())) {
            reached.append(focus());
        }
    }
    EXPECT_EQ(reached.size(), 2);
    EXPECT_TRUE(reached.contains(item("first")));
    EXPECT_TRUE(reached.contains(item("second")));
    for (int press = 0; press < 5; ++press) {
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_TRUE(PanelFocus::inside(focus(), sheet)) << "Shift+Tab " << press + 1 << " left the sheet";
    }

    key(Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !open("sheet"); }, 3000));
    EXPECT_TRUE(test::waitUntil([&] { return focus() == opener; }, 3000)) << test::nameOf(focus()).toStdString();
    EXPECT_FALSE(keeper_->modalUp());
}

TEST_F(PanelFocusTest, WhatTakesTheFocusUnderAModalPanelGetsItOnceThePanelCloses) {
    QQuickItem* opener = item("opener");
    QQuickItem* field = item("field");
    ASSERT_TRUE(tabTo(opener));
    key(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return open("sheet"); }, 3000));
    QQuickItem* sheet = panelItem("sheet");
    ASSERT_TRUE(test::waitUntil([&] { return PanelFocus::inside(focus(), sheet); }, 3000));

    // A field under the sheet asks for the focus (as a view made meanwhile does): the sheet keeps
    // it, and typing reaches nothing under it.
    field->forceActiveFocus();
    EXPECT_TRUE(test::waitUntil([&] { return PanelFocus::inside(focus(), sheet); }, 3000));
    for (const char letter : std::string("typed")) {
        QTest::keyClick(window_.get(), letter);
    }
    test::pump(50);
    EXPECT_TRUE(field->property("text").toString().isEmpty());

    // Closed with its own button from the keyboard: the field has the focus now.
    ASSERT_TRUE(tabTo(item("second")));
    key(Qt::Key_Space);
    ASSERT_TRUE(test::waitUntil([&] { return !open("sheet"); }, 3000));
    EXPECT_TRUE(test::waitUntil([&] { return focus() == field; }, 3000)) << test::nameOf(focus()).toStdString();
}

TEST_F(PanelFocusTest, APopoverClosedByAClickElsewhereLeavesTheFocusWhereTheClickPutIt) {
    QQuickItem* button = item("popoverButton");
    ASSERT_TRUE(tabTo(button));
    key(Qt::Key_Space);
    ASSERT_TRUE(test::waitUntil([&] { return open("popover"); }, 3000));
    QQuickItem* popover = panelItem("popover");
    ASSERT_TRUE(test::waitUntil([&] { return PanelFocus::inside(focus(), popover); }, 3000));
    // Tab stays inside the popover too.
    for (int press = 0; press < 4; ++press) {
        key(Qt::Key_Tab);
        ASSERT_TRUE(PanelFocus::inside(focus(), popover)) << "Tab " << press + 1 << " left the popover";
    }
    // A click in the field closes the popover and gives the field the focus.
    QQuickItem* field = item("field");
    test::clickItem(window_.get(), field);
    ASSERT_TRUE(test::waitUntil([&] { return !open("popover"); }, 3000));
    test::pump(100);
    EXPECT_EQ(focus(), field) << test::nameOf(focus()).toStdString();

    // Escape on a popover opened from the keyboard gives the focus back to its button.
    ASSERT_TRUE(tabTo(button));
    key(Qt::Key_Space);
    ASSERT_TRUE(test::waitUntil([&] { return open("popover") && PanelFocus::inside(focus(), popover); }, 3000));
    key(Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !open("popover"); }, 3000));
    EXPECT_TRUE(test::waitUntil([&] { return focus() == button; }, 3000)) << test::nameOf(focus()).toStdString();
}

TEST_F(PanelFocusTest, APanelAskedForWhileAnotherIsUpWaitsForIt) {
    QMetaObject::invokeMethod(window_.get(), "askDialog");
    ASSERT_TRUE(open("dialog"));
    // The sheet waits while the dialog is up, and is not opened twice for being asked twice.
    QMetaObject::invokeMethod(window_.get(), "askSheet");
    test::pump(200);
    EXPECT_FALSE(open("sheet"));
    EXPECT_EQ(window_->property("opened").toInt(), 0);
    EXPECT_TRUE(PanelFocus::inside(focus(), panelItem("dialog")));

    // Escape closes the dialog; the sheet comes up then, with the focus.
    key(Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return open("sheet"); }, 3000));
    EXPECT_FALSE(open("dialog"));
    EXPECT_EQ(window_->property("opened").toInt(), 1);
    EXPECT_TRUE(test::waitUntil([&] { return PanelFocus::inside(focus(), panelItem("sheet")); }, 3000));

    // With nothing up, asked work runs at once.
    key(Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !open("sheet"); }, 3000));
    QMetaObject::invokeMethod(window_.get(), "askDialog");
    EXPECT_TRUE(open("dialog"));
}

// A window closed while its panels are up: while it is torn down its overlay's children go, and
// the keeper, which follows them, must not read a focus the window no longer has.
TEST_F(PanelFocusTest, AWindowTornDownWithPanelsUpLeavesQuietly) {
    QMetaObject::invokeMethod(window_.get(), "askSheet");
    ASSERT_TRUE(test::waitUntil([&] { return PanelFocus::inside(focus(), panelItem("sheet")); }, 3000));
    popup("popover")->setProperty("visible", true);
    ASSERT_TRUE(open("popover"));
    const QPointer<PanelFocus> keeper(keeper_);
    window_.reset();
    test::pump(50);
    EXPECT_TRUE(keeper.isNull() || !keeper->modalUp());
}

} // namespace
} // namespace korvanta::app
