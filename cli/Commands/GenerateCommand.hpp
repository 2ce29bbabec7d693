#pragma once

#include "cli/Base/Command.hpp"

namespace korvanta::cli {

// `korvanta generate --set SET --slug SLUG --prompt TEXT|-`: renders new icons (or refines one
// in place) and writes them into the project.
class GenerateCommand : public Command {
public:
    std::string_view name() const override { return "generate"; }
    std::string_view summary() const override { return "render new icons from a prompt"; }
    std::vector<std::string> usage() const override;
    std::string description() const override;
    std::vector<OptionSpec> options() const override;
    ExitCode run(Invocation& invocation) override;
};

} // namespace korvanta::cli
