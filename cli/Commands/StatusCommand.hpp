#pragma once

#include "cli/Base/Command.hpp"

namespace korvanta::cli {

// `korvanta status [SET | SET/SLUG] [--json]`: the project, one set, or one icon.
class StatusCommand : public Command {
public:
    std::string_view name() const override { return "status"; }
    std::string_view summary() const override { return "show the project, a set or an icon"; }
    std::vector<std::string> usage() const override {
        return {"korvanta status [--json] [--project DIR]", "korvanta status SET [--json]",
                "korvanta status SET/SLUG [--json]"};
    }
    std::string description() const override;
    std::vector<OptionSpec> options() const override;
    ExitCode run(Invocation& invocation) override;
};

} // namespace korvanta::cli
