#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/Conversation/AgentEvent.hpp"

namespace korvanta::agent {

// What Codex writes on its standard error besides its log records, read as Codex means it.
// Before anything else Codex may warn there of what it could not set up and goes on regardless:
// "WARNING: proceeding, even though we could not create PATH aliases: …" (its home lies under
// the temporary folder, or does not exist), a stale helper folder it could not clean up. Such a
// line is a warning of its start-up: never the reason it stopped.
class CodexStderr {
public:
    CodexStderr() = delete;

    // The warning a line of standard error gives (made plain, trimmed); nothing for any other
    // line, log records included.
    static std::optional<std::string> warning(std::string_view line);

    // A line of standard error as the chat's events: a warning event for a warning line, nothing
    // otherwise.
    static void decode(std::string_view line, std::vector<AgentEvent>& events);
};

} // namespace korvanta::agent
