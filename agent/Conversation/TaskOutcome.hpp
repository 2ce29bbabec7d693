#pragma once

#include <optional>
#include <string_view>

namespace korvanta::agent {

// How a background task ended, as the agent's task notification words it.
enum class TaskOutcome { completed, failed, stopped };

std::optional<TaskOutcome> taskOutcomeFromRawValue(std::string_view raw);
std::string_view rawValue(TaskOutcome outcome);

} // namespace korvanta::agent
