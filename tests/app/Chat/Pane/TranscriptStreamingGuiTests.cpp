// A streaming answer growing at the end of a shown transcript, then the transcript hidden and
// shown again: QML finds no binding loop in the rows on the way. Text is laid out with the
// window system's fonts: the test runs on X (Xvfb), where a row's loop showed.
#include <gtest/gtest.h>

#include <memory>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "app/Chat/ChatRowModel.hpp"
#include "app/Chat/ChatRows.hpp"
#include "app/Chat/ChatTypes.hpp"
#include "app/Look/Look.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/Items.hpp"

namespace korvanta::app {
namespace {

QStringList warnings;

void capture(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg) {
        warnings.append(message);
    }
}

// The chat is a stand-in holding what a transcript reads of it.
const QByteArray windowQML = R"(
import QtQuick
import Korvanta.App
Window {
    id: root
    width: 340
    height: 480
    required property QtObject rows
    required property QtObject otherRows
    property int shown: 0
    QtObject { id: chat; property QtObject rowModel: root.rows; property int visibleLimit: 300; property int sends: 0; property int revision: 0 }
    QtObject { id: other; property QtObject rowModel: root.otherRows; property int visibleLimit: 300; property int sends: 0; property int revision: 0 }
    ChatTranscript { objectName: "transcript"; anchors.fill: parent; agent: chat; active: root.shown === 0 }
    ChatTranscript { objectName: "other"; anchors.fill: parent; agent: other; active: root.shown === 1 }
}
)";

TEST(TranscriptStreaming, AGrowingAnswerGrowsItsRowWithoutABindingLoop) {
    ChatRows rows;
    using Kind = AgentRow::Kind;
    for (int i = 0; i < 50; ++i) {
        rows.append(Kind::user("Draw the sun icon number " + std::to_string(i) + " with a softer shadow"));
        rows.append(Kind::text("Sure. I will keep the **glyph** and change the `shadow` only.", false));
        rows.append(Kind::tool(ToolCall{.name = "Bash", .summary = "korvanta render sun", .input = "{}",
                                        .result = "rendered", .state = ToolCall::State::done}));
        rows.append(Kind::footer(TurnFooter{.durationMs = 8200, .cost = 0.04}));
    }
    ChatRowModel model(rows);
    rows.setObserver(&model);
    ChatRows otherRows;
    otherRows.append(Kind::user("Draw the moon"));
    ChatRowModel otherModel(otherRows);
    otherRows.setObserver(&otherModel);

    warnings.clear();
    QtMessageHandler previous = qInstallMessageHandler(capture);
    QQmlEngine engine;
    Look::install(engine);
    ChatTypes::install(engine);
    QQmlComponent component(&engine);
    component.setData(windowQML, QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{"rows", QVariant::fromValue<QObject*>(&model)},
                                               {"otherRows", QVariant::fromValue<QObject*>(&otherModel)}})));
    if (!window) {
        qInstallMessageHandler(previous);
        FAIL() << component.errorString().toStdString();
    }
    window->show();
    const bool exposed = test::waitUntil([&] { return window->isExposed(); });
    QQuickItem* list = test::findItem(window.get(), "transcript");
    if (!exposed || list == nullptr) {
        qInstallMessageHandler(previous);
        FAIL() << "the transcript did not show";
    }

    rows.forgetLiveBlocks();
    rows.startText(0);
    for (int step = 0; step < 24; ++step) {
        rows.addDelta(0, step % 8 == 7 ? "\n\nThe next part: " : "a few more words of the answer, ");
        rows.flush();
        test::pump(20);
    }
    rows.endTurn(false);
    test::pump(50);
    for (int swap = 0; swap < 6; ++swap) {
        window->setProperty("shown", 1 - swap % 2);
        test::pump(50);
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

} // namespace
} // namespace korvanta::app
