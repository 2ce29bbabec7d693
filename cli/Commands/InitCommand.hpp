#pragma once

#include "cli/Base/Command.hpp"

namespace korvanta::cli {

// `korvanta init`: makes the working folder (or --project) a Korvanta project.
class InitCommand : public Command {
public:
    std::string_view name() const override { return "init"; }
    std::string_view summary() const override { return "make this folder a Korvanta project"; }
    std::vector<std::string> usage() const override { return {"korvanta init [--json] [--project DIR]"}; }
    std::string description() const override;
    std::vector<OptionSpec> options() const override;
    ExitCode run(Invocation& invocation) override;
};

} // namespace korvanta::cli
