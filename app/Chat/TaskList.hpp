#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/Conversation/BackgroundTask.hpp"
#include "agent/Conversation/TaskOutcome.hpp"
#include "app/Chat/Rows/AgentRow.hpp"
#include "app/Chat/Rows/TaskActivity.hpp"
#include "core/Base/StateCoding.hpp"

namespace korvanta::app {

// The rules of a chat's list of agent background tasks, as pure functions from one list to the
// next: a task stays listed while it runs or after it failed or was stopped, and the list
// empties once no task runs.
struct TaskList {
    // The agent reported the tasks it runs now: ended ones it no longer lists go, new ones
    // join (seen first at `now`).
    static std::vector<TaskActivity> reported(const std::vector<TaskActivity>& tasks,
                                              const std::vector<agent::BackgroundTask>& running, Date now);
    // A task's latest progress text; nothing when the list does not change.
    static std::optional<std::vector<TaskActivity>> progressed(const std::vector<TaskActivity>& tasks,
                                                               const std::string& id, const std::string& activity);
    // A task ended: a completed one leaves quietly, a failed or stopped one stays with its
    // outcome and a notice says so. Nothing when the task is unknown or ended before.
    struct Ended {
        std::vector<TaskActivity> tasks;
        std::optional<AgentRow::Kind> notice;
    };
    static std::optional<Ended> ended(const std::vector<TaskActivity>& tasks, const std::string& id,
                                      agent::TaskOutcome outcome, const std::optional<std::string>& summary);
    // The kinds of the tasks still running.
    static std::vector<agent::BackgroundTask::Kind> unfinished(const std::vector<TaskActivity>& tasks);
};

} // namespace korvanta::app
