// A chat transcript on a real display (run it under `xvfb-run -a`, where Mesa draws in software):
// two chats of 300 rows each stand in the chat column, one shown. The shown chat's last row grows
// by a few words every 40 ms while the list is held at its end: the intervals between the frames
// the window shows, the time from each growth to the frame that shows it, and the work a growth
// does before the frame (the row's bindings and the text laid out again). Then the column
// switches between the two chats: the time from a switch to the frame that shows the other chat.
// Last, the floor: a bare window of the same size on the same display with one square turning in
// it, its frame intervals over as long as the stream ran; what a frame costs here with nothing in
// it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <QtQml/qqmlextensionplugin.h>

#include "app/App/WindowTypes.hpp"
#include "app/Chat/ChatRowModel.hpp"
#include "app/Chat/ChatRows.hpp"
#include "app/Chat/ChatTypes.hpp"
#include "app/Look/Look.hpp"

Q_IMPORT_QML_PLUGIN(Korvanta_LookPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_AppPlugin)
Q_IMPORT_QML_PLUGIN(Korvanta_RowsPlugin)

using namespace korvanta;

namespace {

constexpr int rowCount = 300;
constexpr int growthMs = 40;
constexpr int growths = 150;
constexpr int switches = 40;

// The chat column's width; the transcripts' chats are stand-ins that hold only what a transcript
// reads of its chat: the row model, the shown-row limit, the count of sends and the revision.
const QByteArray windowQML = R"(
import QtQuick
import Korvanta.App
Window {
    id: root
    width: 340
    height: 760
    color: "white"
    required property QtObject firstRows
    required property QtObject secondRows
    property int shown: 0
    QtObject { id: first; property QtObject rowModel: root.firstRows; property int visibleLimit: 300; property int sends: 0; property int revision: 0 }
    QtObject { id: second; property QtObject rowModel: root.secondRows; property int visibleLimit: 300; property int sends: 0; property int revision: 0 }
    ChatTranscript { objectName: "first"; anchors.fill: parent; agent: first; active: root.shown === 0 }
    ChatTranscript { objectName: "second"; anchors.fill: parent; agent: second; active: root.shown === 1 }
}
)";

QGuiApplication& application() {
    static int argc = 1;
    static char name[] = "TranscriptBench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        auto* made = new QGuiApplication(argc, argv);
        app::Look::prepare();
        app::WindowTypes::registerTypes();
        return made;
    }();
    return *app;
}

// A chat's rows: turns of a prompt, prose, two tool lines, more prose and a footer.
void fill(app::ChatRows& rows, const std::string& chat) {
    using Kind = app::AgentRow::Kind;
    for (int i = 0; rows.size() < static_cast<std::size_t>(rowCount); ++i) {
        const std::string n = std::to_string(i);
        rows.append(Kind::user("Draw the " + chat + " icon number " + n + " with a softer shadow"));
        rows.append(Kind::text("Sure. I will keep the **glyph** and change the `shadow` only; the rest of icon " + n +
                                   " stays as it was.",
                               false));
        rows.append(Kind::tool(app::ToolCall{.name = "Read",
                                             .summary = "icons/" + chat + "-" + n + ".json",
                                             .input = "{}",
                                             .result = "ok",
                                             .state = app::ToolCall::State::done}));
        rows.append(Kind::tool(app::ToolCall{.name = "Bash",
                                             .summary = "korvanta render " + chat + "-" + n,
                                             .input = "{}",
                                             .result = "rendered",
                                             .state = app::ToolCall::State::done}));
        rows.append(Kind::text("Done: the shadow is softer and sits lower, so the icon reads lighter at small sizes.",
                               false));
        rows.append(Kind::footer(app::TurnFooter{.durationMs = 8200, .cost = 0.04}));
    }
}

void pumpUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents();
        QThread::usleep(200);
    }
}

struct Summary {
    double mean = 0;
    double p95 = 0;
    double max = 0;
};

Summary summary(std::vector<double> values) {
    if (values.empty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (double value : values) {
        sum += value;
    }
    return {sum / static_cast<double>(values.size()), values[values.size() * 95 / 100], values.back()};
}

bool atEnd(QQuickItem* list) {
    const auto number = [&](const char* name) { return QQmlProperty::read(list, name).toDouble(); };
    const double end = std::max(number("originY") - number("topMargin"),
                                number("originY") + number("contentHeight") + number("bottomMargin") - list->height());
    return std::abs(end - number("contentY")) <= 0.5;
}

// The frame intervals of a bare window the transcript's size with one animation running, over
// `milliseconds`.
std::vector<double> floorIntervals(QQmlEngine& engine, int milliseconds) {
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
Window {
    width: 340
    height: 760
    color: "white"
    Rectangle {
        width: 40
        height: 40
        color: "red"
        anchors.centerIn: parent
        RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite }
    }
}
)", QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window) {
        return {};
    }
    window->show();
    pumpUntil([&] { return window->isExposed(); }, 10000);
    pumpUntil([] { return false; }, 500);
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> swaps;
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(),
                     [&] { swaps.push_back(clock.nsecsElapsed()); });
    pumpUntil([] { return false; }, milliseconds);
    std::vector<double> intervals;
    for (std::size_t i = 1; i < swaps.size(); ++i) {
        intervals.push_back(static_cast<double>(swaps[i] - swaps[i - 1]) / 1e6);
    }
    return intervals;
}

void BM_StreamingRowAndSwitches(benchmark::State& state) {
    application();
    app::ChatRows firstRows;
    app::ChatRows secondRows;
    fill(firstRows, "sun");
    fill(secondRows, "moon");
    app::ChatRowModel firstModel(firstRows);
    app::ChatRowModel secondModel(secondRows);
    firstRows.setObserver(&firstModel);
    secondRows.setObserver(&secondModel);

    QQmlEngine engine;
    app::Look::install(engine);
    app::ChatTypes::install(engine);
    QQmlComponent component(&engine);
    component.setData(windowQML, QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{"firstRows", QVariant::fromValue<QObject*>(&firstModel)},
                                               {"secondRows", QVariant::fromValue<QObject*>(&secondModel)}})));
    if (!window) {
        state.SkipWithError(component.errorString().toStdString().c_str());
        return;
    }
    window->show();
    pumpUntil([&] { return window->isExposed(); }, 10000);
    auto* first = window->findChild<QQuickItem*>("first");
    // Let both chats land; the second is built while hidden, as a kept transcript is.
    window->setProperty("shown", 1);
    pumpUntil([] { return false; }, 1000);
    window->setProperty("shown", 0);
    pumpUntil([] { return false; }, 1000);

    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> swaps;
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(),
                     [&] { swaps.push_back(clock.nsecsElapsed()); });

    std::vector<double> intervals;
    // The intervals a growth fell in, and the others: what the growth adds to a frame, and the
    // floor a frame costs here without one.
    std::vector<double> growthIntervals;
    std::vector<double> quietIntervals;
    std::vector<qint64> growthTimes;
    std::vector<double> growthToFrame;
    std::vector<double> growthWork;
    // The growths that close a paragraph and open the next.
    std::vector<double> breakWork;
    std::vector<double> switchToFrame;
    int pinnedAfterGrowth = 0;
    for (auto _ : state) {
        // A streaming answer at the end of the shown chat, growing every 40 ms.
        firstRows.forgetLiveBlocks();
        firstRows.startText(0);
        swaps.clear();
        const qint64 streamStart = clock.nsecsElapsed();
        for (int step = 0; step < growths; ++step) {
            const qint64 due = streamStart + static_cast<qint64>(step) * growthMs * 1000000;
            pumpUntil([&] { return clock.nsecsElapsed() >= due; }, growthMs * 4);
            const qint64 growing = clock.nsecsElapsed();
            growthTimes.push_back(growing);
            const bool closes = step % 12 == 11;
            firstRows.addDelta(0, closes ? "\n\nThe next part: " : "a few more words of the answer, ");
            firstRows.flush();
            const qint64 grown = clock.nsecsElapsed();
            growthWork.push_back(static_cast<double>(grown - growing) / 1e6);
            if (closes) {
                breakWork.push_back(growthWork.back());
            }
            const std::size_t before = swaps.size();
            pumpUntil([&] { return swaps.size() > before; }, 1000);
            if (swaps.size() > before) {
                growthToFrame.push_back(static_cast<double>(swaps.back() - grown) / 1e6);
            }
            pinnedAfterGrowth += atEnd(first) ? 1 : 0;
        }
        auto growth = growthTimes.begin();
        for (std::size_t i = 1; i < swaps.size(); ++i) {
            const double interval = static_cast<double>(swaps[i] - swaps[i - 1]) / 1e6;
            intervals.push_back(interval);
            growth = std::lower_bound(growth, growthTimes.end(), swaps[i - 1]);
            (growth != growthTimes.end() && *growth < swaps[i] ? growthIntervals : quietIntervals).push_back(interval);
        }
        firstRows.endTurn(false);

        // Switches back and forth between the two kept chats.
        for (int flip = 0; flip < switches; ++flip) {
            pumpUntil([] { return false; }, 60);
            const std::size_t before = swaps.size();
            const qint64 asked = clock.nsecsElapsed();
            window->setProperty("shown", (flip + 1) % 2);
            pumpUntil([&] { return swaps.size() > before; }, 2000);
            if (swaps.size() > before) {
                switchToFrame.push_back(static_cast<double>(swaps[before] - asked) / 1e6);
            }
        }
    }
    if (intervals.empty() || switchToFrame.empty()) {
        state.SkipWithError("no frames");
        return;
    }
    // The floor, with the transcript's window out of the way.
    window->hide();
    const Summary floor = summary(floorIntervals(engine, growths * growthMs));
    const Summary frames = summary(intervals);
    const Summary withGrowth = summary(growthIntervals);
    const Summary quiet = summary(quietIntervals);
    const Summary lag = summary(growthToFrame);
    const Summary work = summary(growthWork);
    const Summary breaks = summary(breakWork);
    const Summary swap = summary(switchToFrame);
    state.counters["frame_ms_mean"] = frames.mean;
    state.counters["frame_ms_p95"] = frames.p95;
    state.counters["frame_ms_max"] = frames.max;
    state.counters["floor_frame_ms_p95"] = floor.p95;
    state.counters["x_floor_frame_p95"] = floor.p95 > 0 ? frames.p95 / floor.p95 : 0;
    state.counters["frame_with_growth_ms_p95"] = withGrowth.p95;
    state.counters["frame_quiet_ms_p95"] = quiet.p95;
    state.counters["frames_quiet_share"] =
        static_cast<double>(quietIntervals.size()) / static_cast<double>(intervals.size());
    state.counters["growth_to_frame_ms_mean"] = lag.mean;
    state.counters["growth_to_frame_ms_p95"] = lag.p95;
    state.counters["growth_work_ms_mean"] = work.mean;
    state.counters["growth_work_ms_p95"] = work.p95;
    state.counters["growth_work_ms_max"] = work.max;
    state.counters["growth_work_closing_ms_mean"] = breaks.mean;
    state.counters["pinned_share"] = static_cast<double>(pinnedAfterGrowth) / growths;
    state.counters["switch_ms_mean"] = swap.mean;
    state.counters["switch_ms_p95"] = swap.p95;
    state.counters["switch_ms_max"] = swap.max;
    firstRows.setObserver(nullptr);
    secondRows.setObserver(nullptr);
}

} // namespace

BENCHMARK(BM_StreamingRowAndSwitches)->Iterations(1)->Unit(benchmark::kMillisecond);
