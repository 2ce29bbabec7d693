// The sidebar's row and the chat pill built on their own, on the offscreen platform.
#include <memory>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/Look/Look.hpp"
#include "tests/app/Support/EventLoop.hpp"

namespace korvanta::app {
namespace {

class ShellQml : public ::testing::Test {
protected:
    ShellQml() { Look::install(engine_); }

    QQuickItem* build(const QByteArray& body) {
        QQmlComponent component(&engine_);
        component.setData("import QtQuick\nimport Korvanta.Look\nimport Korvanta.App\n" + body,
                          QUrl::fromLocalFile(folder_.filePath("Test.qml")));
        auto* item = qobject_cast<QQuickItem*>(component.create());
        EXPECT_NE(item, nullptr) << component.errorString().toStdString();
        if (item != nullptr) {
            item->setParentItem(window_.contentItem());
            owned_.emplace_back(item);
        }
        return item;
    }
    static QQuickItem* child(QQuickItem* root, const char* name) {
        auto* found = root->findChild<QQuickItem*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QTemporaryDir folder_;
    QQmlEngine engine_;
    QQuickWindow window_;
    std::vector<std::unique_ptr<QQuickItem>> owned_;
};

TEST_F(ShellQml, ARowShowsItsCountFromOneAndCutsALongTitleBeforeTheDotAndCount) {
    struct Case {
        int count;
        bool shown;
    };
    for (const Case& c : std::vector<Case>{{0, false}, {-1, false}, {1, true}, {1234, true}}) {
        QQuickItem* row = build("SidebarRow { width: 208; title: \"Weather\"; symbol: \"star\"; count: " +
                                QByteArray::number(c.count) + " }");
        ASSERT_NE(row, nullptr);
        QQuickItem* count = child(row, "rowCount");
        EXPECT_EQ(count->isVisible(), c.shown) << c.count;
        if (c.shown) {
            EXPECT_EQ(QQmlProperty::read(count, "text").toString(), QString::number(c.count));
        }
        EXPECT_DOUBLE_EQ(row->height(), 32);
    }

    QQuickItem* row = build(R"(SidebarRow {
        width: 208; folder: "orange"; busy: true; count: 12
        title: "A set whose <b>title</b> runs on far past the sidebar's width"
    })");
    ASSERT_NE(row, nullptr);
    QQuickItem* title = child(row, "rowTitle");
    QQuickItem* dot = child(row, "rowDot");
    QQuickItem* count = child(row, "rowCount");
    EXPECT_TRUE(QQmlProperty::read(title, "truncated").toBool());
    EXPECT_EQ(QQmlProperty::read(title, "textFormat").toInt(), 0) << "plain text";
    EXPECT_TRUE(dot->isVisible());
    EXPECT_DOUBLE_EQ(dot->x(), title->x() + title->width() + 6);
    EXPECT_LE(dot->x() + dot->width() + 4, count->x()) << "the dot keeps its room before the count";
}

TEST_F(ShellQml, WithoutAProjectThePillRestsAndItsSessionSegmentIsOff) {
    QQuickItem* pill = build("ChatPill { project: null }");
    ASSERT_NE(pill, nullptr);
    EXPECT_DOUBLE_EQ(pill->width(), 99);
    EXPECT_DOUBLE_EQ(pill->height(), 36);
    EXPECT_DOUBLE_EQ(child(pill, "pillCapsule")->width(), 62);
    EXPECT_FALSE(child(pill, "pillDot")->isVisible());
    QQuickItem* segment = child(pill, "sessionSegment");
    EXPECT_FALSE(segment->isEnabled());
    QMetaObject::invokeMethod(segment, "build");
    EXPECT_EQ(QQmlProperty::read(QQmlProperty::read(segment, "content").value<QObject*>(), "count").toInt(), 0)
        << "no chat: an empty menu";
    QQuickItem* marks = child(pill, "agentMarks");
    EXPECT_TRUE(QQmlProperty(marks, QStringLiteral("Accessible.ignored"), qmlContext(marks)).read().toBool())
        << "the marks are hidden from accessibility";
}

} // namespace
} // namespace korvanta::app
