#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/Base/ExitCode.hpp"
#include "cli/Base/Invocation.hpp"
#include "cli/Base/OptionSpec.hpp"

namespace korvanta::cli {

// One command of the tool. The table parses the words after the name with options() and hands
// them to run(); a failure is thrown (CommandFailure, StoreError, …) and turned into the last
// line of standard error and an exit status by the table.
class Command {
public:
    virtual ~Command() = default;

    // "generate", "set", …
    virtual std::string_view name() const = 0;
    // One line for the tool's command list.
    virtual std::string_view summary() const = 0;
    // The usage lines after "Usage: ", e.g. "korvanta init [--project DIR]".
    virtual std::vector<std::string> usage() const = 0;
    // A few sentences shown under the usage in --help.
    virtual std::string description() const { return std::string(summary()); }
    virtual std::vector<OptionSpec> options() const = 0;
    virtual ExitCode run(Invocation& invocation) = 0;

    // The GNU-style help text: usage lines, description, options, and a final line feed.
    std::string help() const;
};

} // namespace korvanta::cli
