/*
 * Feeds hand-made event streams to a StaleWatchers and checks which task ids it hands back when a
 * turn result arrives. A task counts as a watcher when its start names a tool use called
 * "Monitor", and it becomes stale once it has been listed beside a task of another kind and only
 * watchers are left. Events go in through take, which returns the ids to stop and may change the
 * event it was given, so the order counts: tool use, task start, task list, result.
 */
#include <gtest/gtest.h>

#include "agent/Claude/StaleWatchers.hpp"

using namespace korvanta::agent;
using Strings = std::vector<std::string>;

namespace {

ClaudeEvent monitorStart(const std::string& id) {
    return ClaudeEvent::blockStart(1, AgentEvent::BlockKind::toolUse(id, "Monitor"));
}

ClaudeEvent tasks(const Strings& ids) {
    std::vector<BackgroundTask> list;
    for (const auto& id : ids) {
        list.push_back({id, BackgroundTask::Kind::shell, ""});
    }
    return ClaudeEvent::backgroundTasks(list);
}

// The event is a copy, so a change that take makes to it is lost here; tests that check such a
// change call take on a named event.
Strings feed(StaleWatchers& watchers, ClaudeEvent event) { return watchers.take(event); }

ClaudeEvent result() { return ClaudeEvent::result(TurnResult{"success"}); }

} // namespace

TEST(StaleWatchersTests, StopsTiedWatchersOnceAtTurnEnd) {
    StaleWatchers watchers;
    feed(watchers, monitorStart("m1"));
    feed(watchers, ClaudeEvent::message(AgentMessage{
                       "a", AgentMessage::Role::assistant,
                       {AgentBlock::toolUse("m1", "Monitor", {}), AgentBlock::toolUse("m2", "Monitor", {}),
                        AgentBlock::toolUse("x", "monitor", {})}}));
    feed(watchers, ClaudeEvent::taskStarted("w1", "m1"));
    feed(watchers, ClaudeEvent::taskStarted("b1", "bash1"));
    feed(watchers, tasks({"w1", "b1"}));  // w1 runs beside a non-watcher: tied
    // w2 starts while b1 still runs, but b1 is gone from the next list. Only a list that holds
    // both would tie them, so w1 is tied by the earlier list and w2 is not.
    feed(watchers, ClaudeEvent::taskStarted("w2", "m2"));
    feed(watchers, ClaudeEvent::taskEnded("b1", TaskOutcome::completed, std::nullopt));
    feed(watchers, tasks({"w1", "w2"}));
    EXPECT_EQ(feed(watchers, result()), Strings{"w1"});
    // w1 was still in the last list, yet its id is handed out only once.
    EXPECT_EQ(feed(watchers, result()), Strings{});

    // w2 never ran beside other work and stays.
    feed(watchers, tasks({"w2"}));
    EXPECT_EQ(feed(watchers, result()), Strings{});
}

TEST(StaleWatchersTests, RewritesOnlyItsOwnStops) {
    StaleWatchers watchers;
    feed(watchers, monitorStart("m1"));
    feed(watchers, ClaudeEvent::taskStarted("w1", "m1"));
    feed(watchers, ClaudeEvent::taskStarted("b1", std::nullopt));  // no tool use id: a non-watcher
    feed(watchers, tasks({"w1", "b1"}));
    feed(watchers, tasks({"w1"}));
    ASSERT_EQ(feed(watchers, result()), Strings{"w1"});

    // w1 was handed out for stopping above, so its "stopped" ending is the expected one and take
    // turns it into "completed", with the text "s" kept.
    ClaudeEvent stopped = ClaudeEvent::taskEnded("w1", TaskOutcome::stopped, "s");
    watchers.take(stopped);
    EXPECT_EQ(stopped, ClaudeEvent::taskEnded("w1", TaskOutcome::completed, "s"));

    // Once its ending was seen, a second "stopped" ending is passed on as it is.
    ClaudeEvent again = ClaudeEvent::taskEnded("w1", TaskOutcome::stopped, "s");
    watchers.take(again);
    EXPECT_EQ(again, ClaudeEvent::taskEnded("w1", TaskOutcome::stopped, "s"));

    ClaudeEvent foreign = ClaudeEvent::taskEnded("zz", TaskOutcome::stopped, std::nullopt);
    watchers.take(foreign);
    EXPECT_EQ(foreign, ClaudeEvent::taskEnded("zz", TaskOutcome::stopped, std::nullopt));
}

TEST(StaleWatchersTests, FailedEndingOfAStoppedWatcherPassesUnchanged) {
    StaleWatchers watchers;
    feed(watchers, monitorStart("m1"));
    feed(watchers, ClaudeEvent::taskStarted("w1", "m1"));
    feed(watchers, ClaudeEvent::taskStarted("b1", "other"));
    feed(watchers, tasks({"w1", "b1"}));
    feed(watchers, tasks({"w1"}));
    ASSERT_EQ(feed(watchers, result()), Strings{"w1"});
    // Only the outcome "stopped" is rewritten; a failure keeps its outcome and its text even for a
    // watcher that was handed out.
    ClaudeEvent failed = ClaudeEvent::taskEnded("w1", TaskOutcome::failed, "oops");
    watchers.take(failed);
    EXPECT_EQ(failed, ClaudeEvent::taskEnded("w1", TaskOutcome::failed, "oops"));
}

TEST(StaleWatchersTests, NothingStaleWhileOtherWorkRunsOrIsUnknown) {
    {
        StaleWatchers watchers;  // a watcher that never had company
        feed(watchers, monitorStart("m1"));
        feed(watchers, ClaudeEvent::taskStarted("w1", "m1"));
        feed(watchers, tasks({"w1"}));
        EXPECT_EQ(feed(watchers, result()), Strings{});
    }
    {
        StaleWatchers watchers;  // a non-watcher still live
        feed(watchers, monitorStart("m1"));
        feed(watchers, ClaudeEvent::taskStarted("w1", "m1"));
        feed(watchers, ClaudeEvent::taskStarted("b1", std::nullopt));
        feed(watchers, tasks({"w1", "b1"}));
        EXPECT_EQ(feed(watchers, result()), Strings{});
    }
    {
        StaleWatchers watchers;  // a live task whose start was never seen
        feed(watchers, monitorStart("m1"));
        feed(watchers, ClaudeEvent::taskStarted("w1", "m1"));
        feed(watchers, ClaudeEvent::taskStarted("b1", std::nullopt));
        feed(watchers, tasks({"w1", "b1"}));
        // w1 is already tied to b1, so without "ghost" it would be handed out here. A task with no
        // known start may be other work and holds the stop back.
        feed(watchers, tasks({"w1", "ghost"}));
        EXPECT_EQ(feed(watchers, result()), Strings{});
    }
    {
        StaleWatchers watchers;  // nothing live
        EXPECT_EQ(feed(watchers, result()), Strings{});
    }
}
