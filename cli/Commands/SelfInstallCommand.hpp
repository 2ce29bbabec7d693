#pragma once

#include "cli/Base/Command.hpp"

namespace korvanta::cli {

// `korvanta self-install [--prefix DIR]`: installs this copy for the user under ~/.local.
class SelfInstallCommand : public Command {
public:
    std::string_view name() const override { return "self-install"; }
    std::string_view summary() const override { return "install this copy of the tool under ~/.local"; }
    std::vector<std::string> usage() const override { return {"korvanta self-install [--prefix DIR]"}; }
    std::string description() const override;
    std::vector<OptionSpec> options() const override;
    ExitCode run(Invocation& invocation) override;
};

} // namespace korvanta::cli
