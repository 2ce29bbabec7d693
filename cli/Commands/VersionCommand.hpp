#pragma once

#include "cli/Base/Command.hpp"

namespace korvanta::cli {

// `korvanta version`: "korvanta 0.8.9" and nothing else; no resources, store, socket or network.
class VersionCommand : public Command {
public:
    std::string_view name() const override { return "version"; }
    std::string_view summary() const override { return "print the tool's version"; }
    std::vector<std::string> usage() const override { return {"korvanta version"}; }
    std::vector<OptionSpec> options() const override { return {}; }
    ExitCode run(Invocation& invocation) override;
};

} // namespace korvanta::cli
