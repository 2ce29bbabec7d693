/*
 * Converts outcomes to their notification words and back, matching case exactly; an unknown word
 * gives nothing.
 */
#include "agent/Conversation/TaskOutcome.hpp"

namespace korvanta::agent {

std::optional<TaskOutcome> taskOutcomeFromRawValue(std::string_view raw) {
    if (raw == "completed") {
        return TaskOutcome::completed;
    }
    if (raw == "failed") {
        return TaskOutcome::failed;
    }
    if (raw == "stopped") {
        return TaskOutcome::stopped;
    }
    return std::nullopt;
}

std::string_view rawValue(TaskOutcome outcome) {
    switch (outcome) {
    case TaskOutcome::completed:
        return "completed";
    case TaskOutcome::failed:
        return "failed";
    case TaskOutcome::stopped:
        return "stopped";
    }
    // Reached only by a value outside the enumerators, such as a cast integer, since each case
    // above returns.
    return "completed";
}

} // namespace korvanta::agent
