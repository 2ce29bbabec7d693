// A list that shows no row although it has content is nudged by a pixel once per check, then
// put back at its end or where it stood; the repair is marked "transcriptHeal".
#include <gtest/gtest.h>

#include <memory>

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include "app/Chat/Pane/TranscriptFollow.hpp"
#include "tests/app/Support/EventLoop.hpp"

namespace korvanta::app {
namespace {

int heals = 0;

void capture(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (context.category != nullptr &&
        QString::fromUtf8(context.category) == QStringLiteral("app.korvanta.Korvanta.HotPath") &&
        message.contains(QStringLiteral("transcriptHeal"))) {
        ++heals;
    }
}

// A list without rows: a bare flickable whose content is `contentHeight` tall.
std::unique_ptr<QQuickItem> blankList(QQmlEngine& engine, double contentHeight) {
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nFlickable { width: 300; height: 400; contentHeight: " +
                          QByteArray::number(contentHeight) + " }",
                      QUrl());
    return std::unique_ptr<QQuickItem>(qobject_cast<QQuickItem*>(component.create()));
}

class TranscriptHeal : public ::testing::Test {
protected:
    void SetUp() override {
        heals = 0;
        QLoggingCategory::setFilterRules(QStringLiteral("app.korvanta.Korvanta.HotPath.debug=true"));
        previous = qInstallMessageHandler(capture);
    }
    void TearDown() override {
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
    }

    QQmlEngine engine;
    QtMessageHandler previous = nullptr;
};

TEST_F(TranscriptHeal, AFollowingBlankListIsNudgedOnceAndEndsAtItsEnd) {
    auto list = blankList(engine, 1000);
    ASSERT_NE(list, nullptr);
    TranscriptFollow follow;
    follow.setView(list.get());
    ASSERT_DOUBLE_EQ(list->property("contentY").toDouble(), 600);
    // A burst of checks is one look, a tenth of a second later.
    follow.check();
    follow.check();
    test::pump(50);
    EXPECT_EQ(heals, 0);
    ASSERT_TRUE(test::waitUntil([] { return heals > 0; }, 5000));
    test::pump(150);
    EXPECT_EQ(heals, 1);
    EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), 600);
}

TEST_F(TranscriptHeal, AListScrolledAwayGoesBackToWhereItStood) {
    auto list = blankList(engine, 1000);
    ASSERT_NE(list, nullptr);
    TranscriptFollow follow;
    follow.setView(list.get());
    QMetaObject::invokeMethod(&follow, "moved");
    list->setProperty("contentY", 0.0);
    follow.check();
    ASSERT_TRUE(test::waitUntil([] { return heals > 0; }, 5000));
    test::pump(100);
    EXPECT_EQ(heals, 1);
    EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), 0);
}

TEST_F(TranscriptHeal, ContentNoTallerThanTheViewIsLeftAlone) {
    auto list = blankList(engine, 401);
    ASSERT_NE(list, nullptr);
    TranscriptFollow follow;
    follow.setView(list.get());
    const double before = list->property("contentY").toDouble();
    follow.check();
    test::pump(300);
    EXPECT_EQ(heals, 0);
    EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), before);
}

} // namespace
} // namespace korvanta::app
