#include "app/Options/TaskLine.hpp"

#include <chrono>

#include "agent/Conversation/TaskOutcome.hpp"

namespace korvanta::app {

namespace {

std::vector<agent::BackgroundTask::Kind> runningKinds(const std::vector<TaskActivity>& tasks) {
    std::vector<agent::BackgroundTask::Kind> kinds;
    for (const TaskActivity& task : tasks) {
        if (!task.outcome) {
            kinds.push_back(task.task.kind);
        }
    }
    return kinds;
}

double secondsBetween(Date from, Date to) { return std::chrono::duration<double>(to - from).count(); }

} // namespace

TaskLine::Parts TaskLine::parts(const std::vector<TaskActivity>& tasks, double elapsed) {
    int failed = 0;
    int stopped = 0;
    for (const TaskActivity& task : tasks) {
        failed += task.outcome == agent::TaskOutcome::failed ? 1 : 0;
        stopped += task.outcome == agent::TaskOutcome::stopped ? 1 : 0;
    }
    Parts parts;
    parts.summary = agent::BackgroundTask::summary(runningKinds(tasks));
    parts.failed = failed > 0 ? std::to_string(failed) + " failed" : "";
    parts.stopped = stopped > 0 ? std::to_string(stopped) + " stopped" : "";
    parts.clock = agent::BackgroundTask::clock(elapsed);
    return parts;
}

Date TaskLine::clockStart(const std::vector<TaskActivity>& tasks, Date now) {
    std::optional<Date> earliest;
    for (const TaskActivity& task : tasks) {
        if (!task.outcome && (!earliest || task.started < *earliest)) {
            earliest = task.started;
        }
    }
    return earliest.value_or(now);
}

std::string TaskLine::label(const std::vector<TaskActivity>& tasks) {
    return agent::BackgroundTask::summary(runningKinds(tasks));
}

std::string TaskLine::value(const std::vector<TaskActivity>& tasks) {
    std::string text;
    for (const TaskActivity& task : tasks) {
        if (task.outcome || task.task.description.empty()) {
            continue;
        }
        if (!text.empty()) {
            text += ", ";
        }
        text += task.task.description;
    }
    return text;
}

TaskLine::Entry TaskLine::entry(const TaskActivity& task, Date now) {
    Entry entry;
    entry.id = task.id();
    entry.title = task.task.description;
    if (entry.title.empty()) {
        switch (task.task.kind) {
        case agent::BackgroundTask::Kind::agent:
            entry.title = "Agent";
            break;
        case agent::BackgroundTask::Kind::shell:
            entry.title = "Command";
            break;
        case agent::BackgroundTask::Kind::other:
            entry.title = "Task";
            break;
        }
    }
    entry.trailingTone = Tone::quaternary;
    if (!task.outcome) {
        entry.state = "running";
        entry.activity = task.activity.value_or("");
        entry.trailing = agent::BackgroundTask::clock(secondsBetween(task.started, now));
        return entry;
    }
    switch (*task.outcome) {
    case agent::TaskOutcome::failed:
        entry.state = "failed";
        entry.trailingTone = Tone::fail;
        break;
    case agent::TaskOutcome::completed:
        entry.state = "completed";
        break;
    case agent::TaskOutcome::stopped:
        entry.state = "stopped";
        break;
    }
    entry.trailing = entry.state;
    return entry;
}

} // namespace korvanta::app
