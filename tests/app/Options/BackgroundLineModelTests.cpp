/*
 * Drives a BackgroundLineModel over an AgentSession and checks its status text, the rows behind it
 * and its hover card. Tasks enter through the session, by `report` or `taskEnded`, and reach the
 * line without a direct call. Time enters through the fixture's `now`, which the line reads by its
 * injected clock, so a test moves `now` first and then ticks. The hover card runs on real time
 * instead, so those checks pump or wait on the event loop.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QSignalSpy>

#include "TestSupport.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/Options/BackgroundLineModel.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/FakeHub.hpp"

using namespace korvanta;
using namespace korvanta::app;
using Kind = agent::BackgroundTask::Kind;

namespace {

// The line over a chat with an injected clock.
class BackgroundLine : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "project/.korvanta/sets");
        hub = std::make_unique<test::FakeHub>(dir / "project");
        session = std::make_unique<AgentSession>(hub.get(), agent::ConversationScope::set("set-1"), false);
        // The clock is in place before the session is attached, so whatever the line reads on
        // attaching already comes from `now`. It captures `this`, so a later change of `now` is
        // seen at the next reading.
        line.clock = [this] { return now; };
        line.setSessionObject(session.get());
    }

    // The status as the line shows it: its parts joined by " · ".
    QString status() const {
        // The summary is kept as it is, while the other parts join only when they hold text, so a
        // line with nothing failed or stopped shows no empty separators.
        QStringList parts{line.summary()};
        for (const QString& part : {line.failed(), line.stopped(), line.clockText()}) {
            if (!part.isEmpty()) {
                parts << part;
            }
        }
        return parts.join(QStringLiteral(" · "));
    }
    // Hands over the whole list of running tasks; an empty list ends the line.
    void report(std::vector<agent::BackgroundTask> tasks) { session->updateTasks(tasks); }

    // Teardown runs in reverse: the line goes before the session it watches, the session before
    // the hub it was given as a raw pointer, and the app fixture last.
    test::AppFixture app;
    test::TempDir dir;
    std::unique_ptr<test::FakeHub> hub;
    std::unique_ptr<AgentSession> session;
    BackgroundLineModel line;
    Date now = std::chrono::system_clock::now();
};

} // namespace

TEST_F(BackgroundLine, TheStatusTicksFromTheEarliestRunningTask) {
    EXPECT_FALSE(line.active());
    report({{"t1", Kind::agent, "Draw variants"}});
    ASSERT_TRUE(line.active());
    // The start is read back from the session, since the test supplies none; later times are
    // offsets from it, which makes the clock texts exact.
    const Date started = session->tasks().front().started;
    now = started;
    line.tick();
    EXPECT_EQ(status(), "1 agent working · 0:00");
    EXPECT_EQ(line.label(), "1 agent working");
    EXPECT_EQ(line.value(), "Draw variants");
    // 60.4 seconds show as 1:00, so a part of a second never reaches the text.
    now = started + std::chrono::milliseconds(60'400);
    line.tick();
    EXPECT_EQ(status(), "1 agent working · 1:00");
    now = started + std::chrono::hours(1);
    line.tick();
    EXPECT_EQ(status(), "1 agent working · 1:00:00");

    // The clock stays at 1:00:00 because it counts from t1; the two newcomers don't restart it. A
    // shell among the agents turns the wording from agents to tasks.
    report({{"t1", Kind::agent, "Draw variants"}, {"t2", Kind::agent, ""}, {"t3", Kind::shell, "npm test"}});
    EXPECT_EQ(status(), "3 tasks running · 1:00:00");
    session->taskEnded("t3", agent::TaskOutcome::failed, std::nullopt);
    session->taskEnded("t2", agent::TaskOutcome::stopped, std::nullopt);
    EXPECT_EQ(status(), "1 agent working · 1 failed · 1 stopped · 1:00:00");
    // The rows stand t1, t2, t3 although t3 ended first.
    const auto& entries = line.entries().entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].trailing, "1:00:00");
    EXPECT_EQ(entries[1].trailing, "stopped");
    // t2 was reported with an empty title, so its row falls back to a name for its kind.
    EXPECT_EQ(entries[1].title, "Agent");
    EXPECT_EQ(entries[2].trailing, "failed");
    EXPECT_EQ(entries[2].trailingTone, TaskLine::Tone::fail);

    // A tick changes the running clock's role of its row alone.
    QAbstractItemModelTester tester(const_cast<TaskEntryModel*>(&line.entries()),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changed(&line.entries(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&line.entries(), &QAbstractItemModel::rowsInserted);
    now += std::chrono::seconds(1);
    line.tick();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 0);
    // Argument 2 of dataChanged is the list of roles; naming only the trailing text spares a view
    // from refreshing the rest of the row.
    EXPECT_EQ(changed.at(0).at(2).value<QList<int>>(), QList<int>{TaskEntryModel::trailing});
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(line.entries().data(line.entries().index(0), TaskEntryModel::trailing).toString(), "1:00:01");

    // The line's own timer ticks without being asked.
    QSignalSpy ticks(&line, &BackgroundLineModel::statusChanged);
    now = started + std::chrono::hours(1) + std::chrono::seconds(2);
    // Returns as soon as the signal comes; the 20 seconds are only a ceiling.
    ASSERT_TRUE(ticks.wait(20000));
    EXPECT_EQ(status(), "1 agent working · 1 failed · 1 stopped · 1:00:02");
}

TEST_F(BackgroundLine, TheCardOpensAfterTheRestAndClosesOnLeaving) {
    report({{"t1", Kind::agent, "Draw variants"}});
    QSignalSpy shown(&line, &BackgroundLineModel::cardShownChanged);

    // A pass shorter than the rest never opens it.
    line.setHovering(true);
    line.setHovering(false);
    // Gives an opening left pending by the short pass time to fire; the rest measured below is at
    // least 290 ms.
    test::pump(400);
    EXPECT_EQ(shown.count(), 0);

    QElapsedTimer rested;
    // Started before the hover, so the measured time covers the whole rest. Only a lower bound is
    // checked, because a busy event loop may open the card later.
    rested.start();
    line.setHovering(true);
    EXPECT_FALSE(line.cardShown());
    ASSERT_TRUE(test::waitUntil([&] { return line.cardShown(); }));
    EXPECT_GE(rested.elapsed(), 290);
    line.setHovering(false);
    // Leaving closes the card at once, with no pass of the event loop in between.
    EXPECT_FALSE(line.cardShown());

    // The list emptying takes the hover with it: a later line starts closed.
    line.setHovering(true);
    ASSERT_TRUE(test::waitUntil([&] { return line.cardShown(); }));
    report({});
    EXPECT_FALSE(line.active());
    EXPECT_FALSE(line.hovering());
    EXPECT_FALSE(line.cardShown());
    report({{"t9", Kind::shell, "make"}});
    EXPECT_TRUE(line.active());
    EXPECT_FALSE(line.cardShown());
}
