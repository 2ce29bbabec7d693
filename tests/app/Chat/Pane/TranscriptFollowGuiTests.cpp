// A transcript on screen with a real chat: it shows the chat's last rows, follows its end while
// rows arrive, lets go when the user drags or turns the wheel, follows again when the list comes
// to rest near the end or the user sends, and stands still while it is not the one shown. Wheel
// and pointer events go through the window as the window system would hand them over.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include <QAbstractItemModel>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include "TestSupport.hpp"
#include "agent/Conversation/AgentMessage.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/Chat/ChatTypes.hpp"
#include "app/Chat/Pane/TranscriptFollow.hpp"
#include "app/Look/Look.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/FakeHub.hpp"
#include "tests/app/Support/Items.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;
using agent::AgentBlock;
using agent::AgentMessage;
using test::findItem;
using test::waitUntil;

const QByteArray windowQML = R"(
import QtQuick
import Korvanta.App
Window {
    id: root
    width: 340
    height: 480
    required property QtObject chat
    property bool shown: true
    ChatTranscript {
        objectName: "transcript"
        anchors.fill: parent
        agent: root.chat
        active: root.shown
    }
}
)";

class TranscriptOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir.path() / "project/.korvanta/sets");
        hub = std::make_unique<test::FakeHub>(dir.path() / "project");
        chat = std::make_unique<AgentSession>(hub.get(), agent::ConversationScope::set("set-1"), true);
    }

    void TearDown() override {
        window.reset();
        chat.reset();
    }

    // Adds `count` rows: the user's prompts and the agent's answers in turn, some of them long.
    void addRows(int count) {
        for (int i = 0; i < count; ++i, ++added) {
            const std::string uuid = "m" + std::to_string(added);
            if (added % 2 == 0) {
                chat->absorb(PreparedMessage(AgentMessage{uuid, AgentMessage::Role::user,
                                                          {AgentBlock::text("Draw icon " + std::to_string(added))},
                                                          std::nullopt},
                                             "/p", "korvanta"),
                             false);
            } else {
                std::string text = "Here is icon " + std::to_string(added) + ".";
                if (added % 3 == 0) {
                    text += " It has a warm gradient, a soft shadow under the glyph and a rim of light along "
                            "its upper edge, as asked.";
                }
                chat->absorb(PreparedMessage(AgentMessage{uuid, AgentMessage::Role::assistant,
                                                          {AgentBlock::text(text)}, std::nullopt},
                                             "/p", "korvanta"),
                             false);
            }
        }
    }

    void open() {
        Look::install(engine);
        ChatTypes::install(engine);
        QQmlComponent component(&engine);
        component.setData(windowQML, QUrl());
        QObject* made = component.createWithInitialProperties({{"chat", QVariant::fromValue<QObject*>(chat.get())}});
        ASSERT_NE(made, nullptr) << component.errorString().toStdString();
        window.reset(qobject_cast<QQuickWindow*>(made));
        window->show();
        ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));
        list = findItem(window.get(), "transcript");
        ASSERT_NE(list, nullptr);
    }

    double number(const char* name) const { return list->property(name).toDouble(); }
    double contentY() const { return number("contentY"); }
    // The content offset at the list's end, its bottom margin showing.
    double end() const {
        return std::max(number("originY") - number("topMargin"),
                        number("originY") + number("contentHeight") + number("bottomMargin") - list->height());
    }
    bool atEnd() const { return std::abs(end() - contentY()) <= 0.5; }
    bool following() const {
        auto* follow = list->findChild<TranscriptFollow*>();
        return follow != nullptr && follow->following();
    }
    QAbstractItemModel* rows() const { return list->property("model").value<QAbstractItemModel*>(); }
    QString rowID(int row) const {
        QAbstractItemModel* model = rows();
        return model->data(model->index(row, 0), model->roleNames().key("rowID")).toString();
    }
    // The delegate of the row with that id, when one is built.
    QQuickItem* rowItem(const QString& id) const {
        QQuickItem* content = list->property("contentItem").value<QQuickItem*>();
        for (QQuickItem* child : content->childItems()) {
            auto* roles = child->property("model").value<QObject*>();
            if (roles != nullptr && roles->property("rowID").toString() == id) {
                return child;
            }
        }
        return nullptr;
    }
    bool still() const { return !list->property("moving").toBool() && !list->property("dragging").toBool(); }
    // Lets the list settle: nothing moves, and no wheel rest is pending.
    void settle() {
        test::pump(250);
        ASSERT_TRUE(waitUntil([&] { return still(); }));
        test::pump(50);
    }

    // A touchpad gesture over the list: begin, `steps` updates of `delta` pixels (positive
    // scrolls towards the top), end.
    void wheel(int delta, int steps) {
        const QPointF scene = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
        const QPointF global = window->mapToGlobal(scene);
        const auto send = [&](int pixels, Qt::ScrollPhase phase) {
            QWheelEvent event(scene, global, QPoint(0, pixels), QPoint(0, pixels * 4), Qt::NoButton, Qt::NoModifier,
                              phase, false);
            QCoreApplication::sendEvent(window.get(), &event);
            test::pump(16);
        };
        send(0, Qt::ScrollBegin);
        for (int step = 0; step < steps; ++step) {
            send(delta, Qt::ScrollUpdate);
        }
        send(0, Qt::ScrollEnd);
    }

    // Presses in the middle of the list and moves the pointer down by `distance` (the content
    // follows the pointer: the list scrolls towards its top), the last pixels slowly so that
    // letting go throws nothing.
    QPoint press(int distance) {
        const QPoint start = test::centreOf(list);
        QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, start);
        QPoint at = start;
        for (int moved = 5; moved <= distance; moved += 5) {
            at += QPoint(0, 5);
            QTest::mouseMove(window.get(), at, 20);
        }
        for (int slow = 0; slow < 3; ++slow) {
            at += QPoint(0, 1);
            QTest::mouseMove(window.get(), at, 120);
        }
        return at;
    }


    test::TempDir dir;
    std::unique_ptr<test::FakeHub> hub;
    std::unique_ptr<AgentSession> chat;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* list = nullptr;
    int added = 0;
};

TEST_F(TranscriptOnScreen, ShowsTheLastRowsAndFollowsUntilTheUserScrollsAway) {
    addRows(350);
    open();
    ASSERT_TRUE(waitUntil([&] { return list->property("count").toInt() == 300 && atEnd(); }));
    // The list's own idea of its end agrees.
    EXPECT_TRUE(list->property("atYEnd").toBool());
    EXPECT_EQ(rowID(0), "r50");
    EXPECT_EQ(rowID(299), "r349");
    QQuickItem* earlier = findItem(window.get(), "showEarlier");
    ASSERT_NE(earlier, nullptr);
    EXPECT_TRUE(earlier->isVisible());
    EXPECT_TRUE(following());
    // The newest row stands at the foot of the list, above its bottom margin.
    QQuickItem* newest = rowItem("r349");
    ASSERT_NE(newest, nullptr);
    const double foot = newest->mapToItem(list, QPointF(0, newest->height())).y();
    EXPECT_LE(foot, list->height() - number("bottomMargin"));
    EXPECT_GT(foot, list->height() - 40);

    // Rows arriving while following: the list stays at its end.
    addRows(4);
    ASSERT_TRUE(waitUntil([&] { return atEnd(); }));
    EXPECT_EQ(rowID(299), "r353");

    // Dragging up: arriving rows do not move the list, during the drag or after it rests far
    // from the end.
    QPoint at = press(120);
    ASSERT_TRUE(waitUntil([&] { return list->property("dragging").toBool(); }));
    EXPECT_FALSE(following());
    const double dragged = contentY();
    EXPECT_GT(end() - dragged, 60);
    addRows(3);
    test::pump(60);
    EXPECT_NEAR(contentY(), dragged, 0.5);
    test::pump(150);
    QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, at);
    settle();
    const double rested = contentY();
    EXPECT_GT(end() - rested, 40);
    EXPECT_FALSE(following());
    addRows(2);
    test::pump(100);
    EXPECT_NEAR(contentY(), rested, 0.5);
    EXPECT_FALSE(atEnd());

    // Back near the end by the wheel: resting within 40 pixels follows again.
    wheel(-40, 30);
    settle();
    EXPECT_TRUE(following());
    EXPECT_TRUE(atEnd());
    addRows(1);
    ASSERT_TRUE(waitUntil([&] { return atEnd(); }));

    // A short drag that rests within 40 pixels of the end jumps back to it.
    at = press(15);
    EXPECT_LE(end() - contentY(), 40);
    QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, at);
    settle();
    EXPECT_TRUE(following());
    EXPECT_TRUE(atEnd());

    // The wheel away from the end: the list holds; sending a turn jumps to the end.
    wheel(60, 6);
    settle();
    EXPECT_FALSE(following());
    const double away = contentY();
    EXPECT_GT(end() - away, 40);
    addRows(2);
    test::pump(100);
    EXPECT_NEAR(contentY(), away, 0.5);
    chat->setDraft(ComposerDraft{{ComposerDraft::Part::text("One more, darker")}});
    ASSERT_TRUE(chat->sendDraft());
    ASSERT_TRUE(waitUntil([&] { return following() && atEnd(); }));
    EXPECT_EQ(rowID(list->property("count").toInt() - 1), QString("r%1").arg(chat->rows().size() - 1));
}

TEST_F(TranscriptOnScreen, ShowEarlierKeepsTheShownRowsInPlace) {
    addRows(350);
    open();
    ASSERT_TRUE(waitUntil([&] { return list->property("count").toInt() == 300 && atEnd(); }));
    wheel(300, 8);
    settle();
    ASSERT_FALSE(following());
    // Up to the top, where the button shows above the first row.
    QQuickItem* earlier = findItem(window.get(), "showEarlier");
    ASSERT_NE(earlier, nullptr);
    QQuickItem* content = list->property("contentItem").value<QQuickItem*>();
    for (int attempt = 0; attempt < 10 && earlier->mapToItem(list, QPointF(0, 0)).y() < 0; ++attempt) {
        list->setProperty("contentY", earlier->mapToItem(content, QPointF(0, 0)).y() - number("topMargin"));
        settle();
    }
    ASSERT_GE(earlier->mapToItem(list, QPointF(0, 0)).y(), 0);
    // The row in the middle of the view, and where it stands.
    const QPointF middle(list->width() / 2, list->height() / 2);
    // The list lays its rows out on its next polish: until then no row may stand there.
    int index = -1;
    ASSERT_TRUE(waitUntil([&] {
        const QPointF at = list->mapToItem(content, middle);
        QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, at.x()),
                                  Q_ARG(qreal, at.y()));
        return index >= 0;
    })) << "no row in the middle of the view";
    const QString id = rowID(index);
    const double before = rowItem(id)->mapToScene(QPointF(0, 0)).y();

    test::clickItem(window.get(), earlier);
    ASSERT_TRUE(waitUntil([&] { return list->property("count").toInt() == 350; }));
    EXPECT_EQ(chat->visibleLimit(), 600);
    EXPECT_EQ(rowID(0), "r0");
    test::pump(100);
    QQuickItem* row = rowItem(id);
    ASSERT_NE(row, nullptr);
    EXPECT_NEAR(row->mapToScene(QPointF(0, 0)).y(), before, 1);
    EXPECT_FALSE(earlier->isVisible());
}

TEST_F(TranscriptOnScreen, AHiddenTranscriptStandsStillWhileItsChatGoesOn) {
    addRows(20);
    // A tool line, opened once on screen.
    chat->absorb(PreparedMessage(AgentMessage{"tool", AgentMessage::Role::assistant,
                                              {AgentBlock::toolUse("t1", "Bash", agent::JSONValue::Object{{"command", "ls"}})},
                                              std::nullopt},
                                 "/p", "korvanta"),
                 false);
    const auto expanded = [&] {
        QAbstractItemModel* model = rows();
        return model->data(model->index(20, 0), model->roleNames().key("expanded")).toBool();
    };
    open();
    ASSERT_TRUE(waitUntil([&] { return list->property("count").toInt() == 21 && atEnd(); }));
    chat->rowModel().toggle("r20");
    ASSERT_TRUE(expanded());
    test::pump(100);
    ASSERT_TRUE(waitUntil([&] { return atEnd(); }));
    window->setProperty("shown", false);
    EXPECT_EQ(list->opacity(), 0);
    EXPECT_FALSE(list->isEnabled());
    const double offset = contentY();

    addRows(6);
    chat->setDraft(ComposerDraft{{ComposerDraft::Part::text("Another one")}});
    ASSERT_TRUE(chat->sendDraft());
    test::pump(100);
    EXPECT_EQ(list->property("count").toInt(), 21);
    EXPECT_EQ(rowID(20), "r20");
    EXPECT_NEAR(contentY(), offset, 0.5);

    // Shown again: the chat's rows as they are now, at the end, the tool line folded.
    window->setProperty("shown", true);
    ASSERT_TRUE(waitUntil([&] { return list->property("count").toInt() == 29 && atEnd(); }));
    EXPECT_EQ(rowID(28), "r28");
    EXPECT_TRUE(following());
    EXPECT_FALSE(expanded());
}

} // namespace
} // namespace korvanta::app
