#pragma once

#include "cli/Base/Command.hpp"

namespace korvanta::cli {

// `korvanta prune SET/SLUG [--direction D | --all] [--dry-run]`: frees a finished build's
// drawn layers, appearance renders and zoom sheets.
class PruneCommand : public Command {
public:
    std::string_view name() const override { return "prune"; }
    std::string_view summary() const override { return "free the bulky intermediates of finished builds"; }
    std::vector<std::string> usage() const override {
        return {"korvanta prune SET/SLUG [--direction D | --all] [--dry-run] [--json]"};
    }
    std::string description() const override;
    std::vector<OptionSpec> options() const override;
    ExitCode run(Invocation& invocation) override;
};

} // namespace korvanta::cli
