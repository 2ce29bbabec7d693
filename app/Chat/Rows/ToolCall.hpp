#pragma once

#include <optional>
#include <string>

namespace korvanta::app {

// One tool call of the agent as a transcript row shows it.
struct ToolCall {
    enum class State { running, done, failed };

    // The tool's name as the agent reports it, e.g. "Bash".
    std::string name;
    // The one-line text of the call (ToolText::summary).
    std::string summary;
    // The full input shown when the row is expanded.
    std::string input;
    // The tool's result text; absent until it arrives.
    std::optional<std::string> result = std::nullopt;
    State state = State::running;

    bool operator==(const ToolCall&) const = default;
};

} // namespace korvanta::app
