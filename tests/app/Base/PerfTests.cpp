#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include "app/Base/Perf.hpp"

using korvanta::app::Perf;

namespace {

QStringList captured;

void capture(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (context.category && QString::fromUtf8(context.category) == QStringLiteral("app.korvanta.Korvanta.HotPath")) {
        captured.append(message);
    }
}

// Records the marks for one test, with the category switched on or off.
class Recording {
public:
    explicit Recording(bool on) {
        captured.clear();
        QLoggingCategory::setFilterRules(on ? QStringLiteral("app.korvanta.Korvanta.HotPath.debug=true")
                                            : QStringLiteral("app.korvanta.Korvanta.HotPath.debug=false"));
        previous_ = qInstallMessageHandler(capture);
    }
    ~Recording() {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
    }

private:
    QtMessageHandler previous_ = nullptr;
};

} // namespace

TEST(PerfTest, NothingIsEmittedWhileNoOneRecords) {
    Recording recording(false);
    EXPECT_FALSE(Perf::enabled());
    const auto state = Perf::begin("agentChunk");
    Perf::end("agentChunk", state, 3, 1);
    Perf::event("warmBuilds");
    Perf::tick(Perf::Tick::retire);
    EXPECT_TRUE(captured.isEmpty());
    EXPECT_NE(state.id, 0u);
}

TEST(PerfTest, IntervalsOfOneNameEndInAnyOrder) {
    Recording recording(true);
    const auto first = Perf::begin("historyIngest");
    const auto second = Perf::begin("historyIngest");
    EXPECT_NE(first.id, second.id);
    Perf::end("historyIngest", second);
    Perf::end("historyIngest", first);
    ASSERT_EQ(captured.size(), 4);
    const QString one = QString::number(first.id);
    const QString two = QString::number(second.id);
    EXPECT_EQ(captured[0], "begin historyIngest #" + one);
    EXPECT_EQ(captured[1], "begin historyIngest #" + two);
    EXPECT_TRUE(captured[2].startsWith("end historyIngest #" + two + " ")) << captured[2].toStdString();
    EXPECT_TRUE(captured[3].startsWith("end historyIngest #" + one + " ")) << captured[3].toStdString();
    EXPECT_TRUE(captured[3].endsWith(" ms"));
}

TEST(PerfTest, CountsTicksAndEvents) {
    Recording recording(true);
    const auto state = Perf::begin("agentChunk");
    Perf::end("agentChunk", state, 12, 7);
    Perf::tick(Perf::Tick::lingering);
    Perf::event("hover");
    ASSERT_EQ(captured.size(), 4);
    EXPECT_TRUE(captured[1].endsWith(" ms 12/7")) << captured[1].toStdString();
    EXPECT_EQ(captured[2], "event tick lingering");
    EXPECT_EQ(captured[3], "event hover");
    std::vector<std::string> names;
    for (auto tick : Perf::allTicks) {
        names.emplace_back(Perf::name(tick));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"jobs", "builds", "lingering", "retire", "prune"}));
}
