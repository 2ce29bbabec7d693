#pragma once

#include <optional>
#include <string>

#include "agent/Conversation/BackgroundTask.hpp"
#include "agent/Conversation/TaskOutcome.hpp"
#include "core/Base/StateCoding.hpp"

namespace korvanta::app {

// An agent background task as the chat shows it. The task and the moment the chat first saw it
// stay; the latest progress text and the outcome are updated while the task runs.
struct TaskActivity {
    agent::BackgroundTask task;
    Date started;
    std::optional<std::string> activity = std::nullopt;
    // Absent while the task runs.
    std::optional<agent::TaskOutcome> outcome = std::nullopt;

    const std::string& id() const { return task.id; }

    bool operator==(const TaskActivity&) const = default;
};

} // namespace korvanta::app
