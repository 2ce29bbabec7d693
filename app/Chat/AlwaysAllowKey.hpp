#pragma once

#include <string>

#include "agent/Conversation/PermissionRequest.hpp"

namespace korvanta::app {

// The key under which an "Always allow" answer is remembered for the rest of a chat: the tool
// name, and for tools whose risk lies in one argument, a NUL character and that argument.
class AlwaysAllowKey {
public:
    AlwaysAllowKey() = delete;

    // "Bash" NUL command; "Write"/"Edit"/"MultiEdit"/"NotebookEdit" NUL file path; else the
    // tool name alone. A missing or non-string argument counts as empty.
    static std::string of(const agent::PermissionRequest& request);
};

} // namespace korvanta::app
