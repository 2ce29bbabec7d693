/*
 * Keeps the fixed texts inline and leaves the options and the work to the source file. The usage
 * line shows --style and --file as alternatives, a rule that run enforces itself, so change both
 * together.
 */
#pragma once

#include "cli/Base/Command.hpp"

namespace korvanta::cli {

// `korvanta install-skill [--json]`: installs the design skill for the coding agents.
class InstallSkillCommand : public Command {
public:
    std::string_view name() const override { return "install-skill"; }
    std::string_view summary() const override { return "install the design skill for Claude Code and Codex"; }
    std::vector<std::string> usage() const override {
        return {"korvanta install-skill [--json] [--style NAME | --file PATH] [--harness claude|codex]"};
    }
    std::string description() const override;
    std::vector<OptionSpec> options() const override;
    ExitCode run(Invocation& invocation) override;
};

} // namespace korvanta::cli
