#pragma once

#include "cli/Base/Command.hpp"

namespace korvanta::cli {

// `korvanta set new --title T` and `korvanta set rename SET --title T`.
class SetCommand : public Command {
public:
    std::string_view name() const override { return "set"; }
    std::string_view summary() const override { return "make a new set or rename one"; }
    std::vector<std::string> usage() const override {
        return {"korvanta set new --title T [--json] [--project DIR]",
                "korvanta set rename SET --title T [--json] [--project DIR]"};
    }
    std::string description() const override;
    std::vector<OptionSpec> options() const override;
    ExitCode run(Invocation& invocation) override;
};

} // namespace korvanta::cli
