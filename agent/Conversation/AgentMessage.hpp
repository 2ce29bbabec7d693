#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/Conversation/AgentBlock.hpp"

namespace korvanta::agent {

// One chat message in agent-neutral form, whichever agent produced it.
struct AgentMessage {
    enum class Role { user, assistant };

    // The text both agents record when the user stops a turn.
    static constexpr std::string_view interruption = "[Request interrupted by user]";

    std::string uuid;
    Role role = Role::user;
    std::vector<AgentBlock> blocks;
    std::optional<std::string> parentToolUseID = std::nullopt;
    std::optional<std::string> messageID = std::nullopt;
    // The agent made this message out of an error of its API (a failed sign-in, an outage): it
    // is no reply, and the turn's result usually repeats its text.
    bool apiError = false;

    static std::optional<Role> roleFromRawValue(std::string_view raw);
    static std::string_view rawValue(Role role);

    // What the user typed: the texts joined by line feeds, with an image note when images came
    // without placeholders. Absent for assistant messages and for messages carrying a tool result.
    std::optional<std::string> prompt() const;

    bool operator==(const AgentMessage&) const = default;
};

} // namespace korvanta::agent
