#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/Permissions/NameList.hpp"

namespace korvanta::agent {

// The options of the read-only commands that can write, run a program, change what they read or
// name a file to read are many and grow with each release. For each command only the options
// known to it are let through, read the way the tool's own parser reads them: GNU getopt_long for
// the GNU tools, file and shasum (bundled short options, attached or separate values, "=" values
// and unambiguous prefixes of long names), the expression grammar of GNU find, ripgrep's flags
// (exact long names, "--name=value" or "--name value", bundled short flags). An option value
// that names a file the command opens (grep -f, wc --files0-from=, file -m, find -files0-from,
// du -X …) is returned as a file the command reads, in whatever form it was given; one whose
// lines name more files to read (file -f, wc --files0-from, shasum -c's operands) as a list too.
class CommandOptions {
public:
    CommandOptions() = delete;

    // What one call of a command reads, by the words it receives.
    struct Reading {
        // Files whose content the command shows, digests or takes names or patterns from.
        std::vector<std::string> files;
        // Files and folders it searches, everything beneath a folder included.
        std::vector<std::string> searched;
        // Files it takes the names of more files to read from (each is in `files` as well).
        std::vector<NameList> lists;
        // Files and folders it shows the names, sizes, times or link targets of (a folder's
        // entries included), and whether it goes through everything beneath them too.
        std::vector<std::string> looked;
        bool looksBelow = false;
        // It follows links it meets beneath the folders it reads or lists.
        bool followsLinks = false;
        // The positions (among the words given) of the words options take as their values.
        std::vector<std::size_t> values;
        // Those of them that name a file the command reads.
        std::vector<std::size_t> fileValues;
        // The positions of operands whose place decides how the words after them are read: a
        // search's pattern, the operand that ends the options of a tool that stops there.
        std::vector<std::size_t> anchors;
    };

    // What `command` reads given `arguments` (the words after its name, as the command receives
    // them); nothing when a word is an option the command is not known to take, a harmful one,
    // or one missing its value. A command without a table of options (echo) reads nothing.
    static std::optional<Reading> read(std::string_view command, const std::vector<std::string>& arguments);

    // Whether `arguments` use only options of `command` known to be harmless.
    static bool areSafe(std::string_view command, const std::vector<std::string>& arguments);

    // Whether the command looks at files (reads them, lists them or shows what they are) or takes
    // an option naming one: such a call can only be judged once its words are known exactly. The
    // others (echo, pwd, which, basename, dirname) name no file and every option they take is
    // harmless, so a word the shell expands cannot make them harmful.
    static bool namesFiles(std::string_view command);
};

} // namespace korvanta::agent
