#pragma once

#include <vector>

#include "agent/Permissions/ShellCommand.hpp"

namespace korvanta::agent {

class PermissionPolicy;

// Which files a read-only command reads, judged against the user's secrets. Only the commands
// that print or digest what files hold count (cat, head, grep, rg, …); those that show names and
// sizes (ls, find, stat, du, …) read no secret. Every word of such a command may name a file:
// operands, and the values of options, attached ("--file=F", "-fF") or not. A word the shell
// expands is judged by the folder its glob can reach; a parameter, brace or "~user" in it
// makes the file unknown, which asks; so does a command naming more files than can be looked up
// quickly.
class CommandReads {
public:
    CommandReads() = delete;

    // `words` are the command's words, its name first.
    static bool couldReadSecret(const std::vector<ShellCommand::Word>& words, const PermissionPolicy& policy);
};

} // namespace korvanta::agent
