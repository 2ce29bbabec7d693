#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Base/Command.hpp"
#include "core/Base/Environment.hpp"

namespace korvanta::cli {

// The tool's commands by name, and the one dispatch every run goes through: the tool's own
// --help and --version, `help COMMAND`, option parsing, and the turn of every failure into the
// last line of standard error and an exit status.
class CommandTable {
public:
    // Every command of the tool, in the order --help lists them.
    static CommandTable standard();

    void add(std::unique_ptr<Command> command);
    Command* find(std::string_view name) const;
    const std::vector<std::unique_ptr<Command>>& commands() const { return commands_; }

    // The tool's help: usage, the command list, the exit statuses.
    std::string help() const;

    // Runs the words after the program name; answers the exit status.
    int run(const std::vector<std::string>& words, std::ostream& out, std::ostream& err, std::istream& in,
            const Environment& environment, const std::filesystem::path& workingDirectory) const;

private:
    std::vector<std::unique_ptr<Command>> commands_;
};

} // namespace korvanta::cli
