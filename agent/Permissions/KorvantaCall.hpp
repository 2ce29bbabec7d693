#pragma once

#include "agent/Permissions/ShellCommand.hpp"

namespace korvanta::agent {

class PermissionPolicy;

// Judges one call of the korvanta tool by the tool's own command table (ToolCommands): the call
// runs without asking only when its command is one the skill texts teach, every option is one
// the command takes, read the way the tool reads its options, "--project" names an open root (or,
// without it, the tool's working folder is one), every file it writes lies inside a root's state
// folder, every file it reads may be read freely, and no value points the tool at another server. The
// tool's help and version run as well. Any word the shell could split or expand in an unknown way
// asks.
class KorvantaCall {
public:
    KorvantaCall() = delete;

    // `call` is the parsed command, the tool's own word first.
    static bool isAllowed(const ShellCommand& call, const PermissionPolicy& policy);
};

} // namespace korvanta::agent
