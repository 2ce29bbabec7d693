#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/Options/TaskLine.hpp"

using namespace korvanta;
using namespace korvanta::app;
using Kind = agent::BackgroundTask::Kind;
using Tone = TaskLine::Tone;

namespace {

const Date start = Date(std::chrono::seconds(1'800'000'000));

TaskActivity task(std::string id, Kind kind, int startedAfter = 0, std::optional<agent::TaskOutcome> outcome = std::nullopt,
                  std::string description = "", std::optional<std::string> activity = std::nullopt) {
    return TaskActivity{agent::BackgroundTask{std::move(id), kind, std::move(description)},
                        start + std::chrono::seconds(startedAfter), std::move(activity), outcome};
}

// The line as it shows: the parts that are not empty, joined by " · ".
std::string joined(const TaskLine::Parts& parts) {
    std::string text = parts.summary;
    for (const std::string& part : {parts.failed, parts.stopped, parts.clock}) {
        if (!part.empty()) {
            text += " · " + part;
        }
    }
    return text;
}

} // namespace

TEST(TaskLine, StatusTexts) {
    using agent::TaskOutcome;
    struct Case {
        std::vector<TaskActivity> tasks;
        double elapsed;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{task("a", Kind::agent)}, 0, "1 agent working · 0:00"},
        {{task("a", Kind::agent)}, 65.9, "1 agent working · 1:05"},
        {{task("a", Kind::agent), task("b", Kind::agent), task("c", Kind::shell)}, 5, "3 tasks running · 0:05"},
        {{task("a", Kind::shell), task("b", Kind::shell)}, 12, "2 commands running · 0:12"},
        {{task("a", Kind::agent), task("b", Kind::agent, 0, TaskOutcome::failed)}, 65, "1 agent working · 1 failed · 1:05"},
        {{task("a", Kind::other), task("b", Kind::shell, 0, TaskOutcome::stopped)}, 1, "1 task running · 1 stopped · 0:01"},
        {{task("a", Kind::agent), task("b", Kind::agent, 0, TaskOutcome::failed), task("c", Kind::shell, 0, TaskOutcome::stopped),
          task("d", Kind::shell, 0, TaskOutcome::completed)},
         3722, "1 agent working · 1 failed · 1 stopped · 1:02:02"},
        {{task("a", Kind::agent)}, 3600, "1 agent working · 1:00:00"},
        {{task("a", Kind::agent)}, -4, "1 agent working · 0:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(joined(TaskLine::parts(c.tasks, c.elapsed)), c.text);
    }
    EXPECT_EQ(TaskLine::parts(cases[6].tasks, 3722),
              (TaskLine::Parts{"1 agent working", "1 failed", "1 stopped", "1:02:02"}));
}

TEST(TaskLine, TheClockStartsAtTheEarliestRunningTask) {
    const Date now = start + std::chrono::seconds(100);
    EXPECT_EQ(TaskLine::clockStart({task("a", Kind::agent, 30), task("b", Kind::agent, 10, agent::TaskOutcome::failed),
                                    task("c", Kind::shell, 20)},
                                   now),
              start + std::chrono::seconds(20));
    EXPECT_EQ(TaskLine::clockStart({task("b", Kind::agent, 10, agent::TaskOutcome::stopped)}, now), now);
}

TEST(TaskLine, AccessibilityTextsNameTheRunningTasks) {
    const std::vector<TaskActivity> tasks = {task("a", Kind::agent, 0, std::nullopt, "Draw variants"),
                                             task("b", Kind::agent, 0, std::nullopt, ""),
                                             task("c", Kind::agent, 0, agent::TaskOutcome::failed, "Failed one"),
                                             task("d", Kind::agent, 0, std::nullopt, "Check contrast")};
    EXPECT_EQ(TaskLine::label(tasks), "3 agents working");
    EXPECT_EQ(TaskLine::value(tasks), "Draw variants, Check contrast");
}

TEST(TaskLine, CardEntries) {
    using agent::TaskOutcome;
    const Date now = start + std::chrono::seconds(75);
    struct Case {
        TaskActivity task;
        TaskLine::Entry entry;
    };
    const std::vector<Case> cases = {
        {task("a", Kind::agent, 0, std::nullopt, "", "Reading files"), {"a", "running", "Agent", "Reading files", "1:15", Tone::quaternary}},
        {task("b", Kind::shell, 70), {"b", "running", "Command", "", "0:05", Tone::quaternary}},
        {task("c", Kind::other, 0, TaskOutcome::failed, "", "Was reading"), {"c", "failed", "Task", "", "failed", Tone::fail}},
        {task("d", Kind::shell, 0, TaskOutcome::stopped, "npm test"), {"d", "stopped", "npm test", "", "stopped", Tone::quaternary}},
        {task("e", Kind::agent, 0, TaskOutcome::completed, "Drafts"), {"e", "completed", "Drafts", "", "completed", Tone::quaternary}},
        {task("f", Kind::agent, -3600), {"f", "running", "Agent", "", "1:01:15", Tone::quaternary}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TaskLine::entry(c.task, now), c.entry) << c.task.id();
    }
}
