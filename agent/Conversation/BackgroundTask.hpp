#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvanta::agent {

// Work an agent left running in the background (a sub-agent or a shell command), and the
// texts built from such tasks: the count, the one-line status and the elapsed-time clock.
struct BackgroundTask {
    enum class Kind { agent, shell, other };

    std::string id;
    Kind kind = Kind::other;
    std::string description;

    // One entry of the agent's task list; absent without a string "task_id".
    static std::optional<BackgroundTask> fromJSON(const nlohmann::json& entry);

    // "Agent", "Command", "Task"
    static std::string_view noun(Kind kind);
    // "1 agent", "2 commands", "2 tasks", "0 tasks"
    static std::string count(const std::vector<Kind>& kinds);
    // "2 agents working", "1 command running"; empty for no tasks.
    static std::string summary(const std::vector<Kind>& kinds);
    // "m:ss" below an hour, else "h:mm:ss".
    static std::string clock(double seconds);

    bool operator==(const BackgroundTask&) const = default;
};

} // namespace korvanta::agent
