#pragma once

#include <cstddef>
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

    // A line longer than this is taken for nothing (the hosts decode no longer line either).
    static constexpr std::size_t lineLimit = 16384;

    // The warning a line of standard error gives (made plain, trimmed); nothing for any other
    // line, log records included, and for a line past lineLimit.
    static std::optional<std::string> warning(std::string_view line);

    // Node, which runs Codex's launcher, writes lines of its own there before Codex starts, as
    // NODE_OPTIONS has it: a process warning ("(node:4242) ExperimentalWarning: …", the lines it
    // goes on over, then once "(Use `node --trace-warnings ...` to show where the warning was
    // created)"), the inspector's ("Debugger listening on ws://…"). What a line (plain) is of
    // them: a warning's first line, its trace hint, another of Node's own lines, or none.
    enum class RuntimeLine { none, warning, warningEnd, other };
    static RuntimeLine runtimeLine(std::string_view line);

    // A line of standard error as the chat's events: a warning event for a warning line, nothing
    // otherwise.
    static void decode(std::string_view line, std::vector<AgentEvent>& events);
};

} // namespace korvanta::agent
