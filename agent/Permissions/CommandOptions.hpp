#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvanta::agent {

// The options of the read-only commands that can write, run a program or change what they read
// are many and grow with each release. For those commands only options known to do nothing but
// select and print are let through, read the way each tool's own parser reads them: GNU
// getopt_long for `file` (bundled short options, attached or separate values, unambiguous
// prefixes of long names), the expression grammar of GNU `find`, ripgrep's flags (exact long
// names, "--name=value" or "--name value", bundled short flags).
class CommandOptions {
public:
    // Whether `arguments` (the words after the command name, as the command receives them) use
    // only harmless options of `command`. Commands without an option list answer true.
    static bool areSafe(std::string_view command, const std::vector<std::string>& arguments);

    // Whether `command` is one of the commands whose options are checked.
    static bool checksOptions(std::string_view command);
};

} // namespace korvanta::agent
