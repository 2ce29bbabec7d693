#pragma once

#include <optional>
#include <string>

#include "agent/Conversation/PermissionRequest.hpp"

namespace korvanta::app {

// The key under which an "Always allow" answer is remembered for the rest of a chat: the tool
// name, and for tools whose risk lies in one argument, a NUL character and that argument. A
// change of several files keys on all of them at once.
class AlwaysAllowKey {
public:
    AlwaysAllowKey() = delete;

    // "Bash" NUL command, or for a command with the folder it runs in ("cwd"), "Bash", the byte 2
    // and [command, folder] as one compact JSON array; "Write"/"Edit"/"MultiEdit"/"NotebookEdit"
    // NUL file path; for those
    // tools with "paths" instead (a change of several files), the tool name, the byte 1 and the
    // paths as one compact JSON array; "Read" NUL file path, "NotebookRead" NUL notebook path,
    // "LS"/"Grep" NUL the path searched, "Glob", the byte 3 and [path, pattern] as one compact
    // JSON array; else the tool name alone. Nothing when the argument is
    // missing or not text: such an answer is never remembered, so that it cannot stand for
    // every later request that lacks it as well.
    static std::optional<std::string> of(const agent::PermissionRequest& request);
};

} // namespace korvanta::app
