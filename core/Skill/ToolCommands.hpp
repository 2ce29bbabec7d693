#pragma once

#include <span>
#include <string_view>

namespace korvanta {

// What the value of one of the korvanta tool's options, or one of a command's positional words,
// stands for: what the tool does with it, so that a caller can judge a call before it runs.
enum class ToolValue {
    none,        // the option is a flag and takes no value
    text,        // a name, number, id or text the tool checks itself (titles, prompts, SET/SLUG)
    project,     // the project folder the command works on
    output,      // a file the command writes
    input,       // a file the command reads; "-" for standard input
    iconOrFile,  // an icon or set of the project (SET, SET/SLUG), or an image file the command reads
    folder,      // a folder the command installs programs or skills into, or builds in
    address,     // a network address the command sends requests, and with them keys, to
};

struct ToolOption {
    std::string_view name;  // without the leading "--"
    ToolValue value;
};

// One command of the tool as callers of the tool see it. The command-line tool's own table
// (cli/CommandTable) must list the same commands with the same options; a test holds them
// together, so that a new command or option is described here before it ships.
struct ToolCommand {
    std::string_view name;
    // The skill texts teach the agents this command for their work in a project.
    bool taught;
    // What the positional words stand for.
    ToolValue positionals;
    std::span<const ToolOption> options;

    const ToolOption* option(std::string_view name) const;
};

class ToolCommands {
public:
    ToolCommands() = delete;

    // Every command of the tool, in the order of its help.
    static std::span<const ToolCommand> all();
    static const ToolCommand* find(std::string_view name);
};

} // namespace korvanta
