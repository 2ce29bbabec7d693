#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/Permissions/ShellCommand.hpp"

namespace korvanta::agent {

class PermissionPolicy;

// Judges one call of a read-only command by what it would read. The command's words are first
// made what the shell hands the command: "~" and "~/…" become the home folder, a glob becomes the
// names it matches (found by one walk down the folders, within a budget of folders and entries;
// over it the words are unknown), and the call asks when any other expansion could change them or
// a name the shell would hand over starts with "-". Then the words are read the way the tool
// reads them (CommandOptions), and every file it would open — operands, option values naming
// files, searched folders with all they hold, the names in the lists it takes names from (read
// here, within a bound) — is judged against the user's secrets, as written and as the file
// system resolves it.
class CommandReads {
public:
    CommandReads() = delete;

    // Whether the call (its name first) may run without asking: only options known to be
    // harmless, and no read that could reach a secret.
    static bool isHarmless(const std::vector<ShellCommand::Word>& words, const PermissionPolicy& policy);

    // Whether the call uses only options known to be harmless, judged on the words as written:
    // a command that reads files asks for any word the shell would expand.
    static bool hasHarmlessOptions(const std::vector<ShellCommand::Word>& words);
};

} // namespace korvanta::agent
