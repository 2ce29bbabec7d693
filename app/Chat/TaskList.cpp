#include "app/Chat/TaskList.hpp"

#include <algorithm>

namespace korvanta::app {

namespace {

// A list with no running task is shown as no list.
void dropWhenIdle(std::vector<TaskActivity>& tasks) {
    if (std::none_of(tasks.begin(), tasks.end(), [](const TaskActivity& task) { return !task.outcome; })) {
        tasks.clear();
    }
}

} // namespace

std::vector<TaskActivity> TaskList::reported(const std::vector<TaskActivity>& tasks,
                                             const std::vector<agent::BackgroundTask>& running, Date now) {
    std::vector<TaskActivity> result;
    for (const auto& entry : tasks) {
        bool listed = std::any_of(running.begin(), running.end(),
                                  [&](const agent::BackgroundTask& task) { return task.id == entry.task.id; });
        if (entry.outcome || listed) {
            result.push_back(entry);
        }
    }
    for (const auto& task : running) {
        bool present = std::any_of(result.begin(), result.end(),
                                   [&](const TaskActivity& entry) { return entry.task.id == task.id; });
        if (!present) {
            result.push_back(TaskActivity{task, now});
        }
    }
    dropWhenIdle(result);
    return result;
}

std::optional<std::vector<TaskActivity>> TaskList::progressed(const std::vector<TaskActivity>& tasks,
                                                              const std::string& id, const std::string& activity) {
    auto entry = std::find_if(tasks.begin(), tasks.end(), [&](const TaskActivity& task) { return task.task.id == id; });
    if (entry == tasks.end() || entry->activity == activity) {
        return std::nullopt;
    }
    auto changed = tasks;
    changed[static_cast<std::size_t>(entry - tasks.begin())].activity = activity;
    return changed;
}

std::optional<TaskList::Ended> TaskList::ended(const std::vector<TaskActivity>& tasks, const std::string& id,
                                               agent::TaskOutcome outcome, const std::optional<std::string>& summary) {
    Ended result{tasks, std::nullopt};
    auto& changed = result.tasks;
    auto entry = std::find_if(changed.begin(), changed.end(), [&](const TaskActivity& task) { return task.task.id == id; });
    if (entry == changed.end() || entry->outcome) {
        return std::nullopt;
    }
    if (outcome == agent::TaskOutcome::completed) {
        changed.erase(entry);
    } else {
        entry->outcome = outcome;
        std::string text = std::string(agent::BackgroundTask::noun(entry->task.kind)) + " " +
                           (outcome == agent::TaskOutcome::failed ? "failed" : "stopped");
        if (!entry->task.description.empty()) {
            text += " · " + entry->task.description;
        }
        std::optional<std::string> detail = summary;
        if (detail && *detail == entry->task.description) {
            detail.reset();
        }
        result.notice = AgentRow::Kind::notice(text, detail);
    }
    dropWhenIdle(changed);
    return result;
}

std::vector<agent::BackgroundTask::Kind> TaskList::unfinished(const std::vector<TaskActivity>& tasks) {
    std::vector<agent::BackgroundTask::Kind> kinds;
    for (const auto& entry : tasks) {
        if (!entry.outcome) {
            kinds.push_back(entry.task.kind);
        }
    }
    return kinds;
}

} // namespace korvanta::app
