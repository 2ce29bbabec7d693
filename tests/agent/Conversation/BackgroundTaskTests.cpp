#include <gtest/gtest.h>

#include "agent/Conversation/BackgroundTask.hpp"
#include "agent/Conversation/TaskOutcome.hpp"

using korvanta::agent::BackgroundTask;
using korvanta::agent::TaskOutcome;
using Kind = BackgroundTask::Kind;

TEST(BackgroundTaskTests, ReadsTaskEntries) {
    struct Case {
        const char* json;
        std::optional<BackgroundTask> expected;
    };
    const Case cases[] = {
        {R"({"task_id":"a1","task_type":"local_agent","description":"Review"})",
         BackgroundTask{"a1", Kind::agent, "Review"}},
        {R"({"task_id":"a2","task_type":"remote_agent"})", BackgroundTask{"a2", Kind::agent, ""}},
        {R"({"task_id":"a3","task_type":"agent"})", BackgroundTask{"a3", Kind::agent, ""}},
        {R"({"task_id":"b1","task_type":"local_bash","description":7})", BackgroundTask{"b1", Kind::shell, ""}},
        {R"({"task_id":"b2","task_type":"LOCAL_BASH"})", BackgroundTask{"b2", Kind::other, ""}},
        {R"({"task_id":"b3","task_type":"local_bash_x"})", BackgroundTask{"b3", Kind::other, ""}},
        {R"({"task_id":"c1"})", BackgroundTask{"c1", Kind::other, ""}},
        {R"({"task_id":"c2","task_type":["agent"]})", BackgroundTask{"c2", Kind::other, ""}},
        {R"({"task_type":"local_bash"})", std::nullopt},
        {R"({"task_id":5})", std::nullopt},
        {R"(["task_id"])", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BackgroundTask::fromJSON(nlohmann::json::parse(c.json)), c.expected) << c.json;
    }
}

TEST(BackgroundTaskTests, CountAndSummaryTexts) {
    struct Case {
        std::vector<Kind> kinds;
        const char* count;
        const char* summary;
    };
    const Case cases[] = {
        {{}, "0 tasks", ""},
        {{Kind::agent}, "1 agent", "1 agent working"},
        {{Kind::agent, Kind::agent}, "2 agents", "2 agents working"},
        {{Kind::shell}, "1 command", "1 command running"},
        {{Kind::shell, Kind::shell, Kind::shell}, "3 commands", "3 commands running"},
        {{Kind::agent, Kind::shell}, "2 tasks", "2 tasks running"},
        {{Kind::other}, "1 task", "1 task running"},
        {{Kind::other, Kind::other}, "2 tasks", "2 tasks running"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BackgroundTask::count(c.kinds), c.count);
        EXPECT_EQ(BackgroundTask::summary(c.kinds), c.summary);
    }
    EXPECT_EQ(BackgroundTask::noun(Kind::agent), "Agent");
    EXPECT_EQ(BackgroundTask::noun(Kind::shell), "Command");
    EXPECT_EQ(BackgroundTask::noun(Kind::other), "Task");
}

TEST(BackgroundTaskTests, ClockTexts) {
    struct Case {
        double seconds;
        const char* expected;
    };
    const Case cases[] = {
        {0, "0:00"},        {9.9, "0:09"},         {65, "1:05"},          {3599, "59:59"},
        {3599.99, "59:59"}, {3600, "1:00:00"},     {3725, "1:02:05"},     {90061, "25:01:01"},
        {-4, "0:00"},       {-0.5, "0:00"},        {std::nan(""), "0:00"}, {600, "10:00"},
        {1e30, "2562047788015215:30:07"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BackgroundTask::clock(c.seconds), c.expected) << c.seconds;
    }
}

TEST(BackgroundTaskTests, OutcomeWords) {
    EXPECT_EQ(korvanta::agent::taskOutcomeFromRawValue("completed"), TaskOutcome::completed);
    EXPECT_EQ(korvanta::agent::taskOutcomeFromRawValue("failed"), TaskOutcome::failed);
    EXPECT_EQ(korvanta::agent::taskOutcomeFromRawValue("stopped"), TaskOutcome::stopped);
    EXPECT_FALSE(korvanta::agent::taskOutcomeFromRawValue("Completed"));
    EXPECT_FALSE(korvanta::agent::taskOutcomeFromRawValue("killed"));
    EXPECT_EQ(korvanta::agent::rawValue(TaskOutcome::stopped), "stopped");
}
