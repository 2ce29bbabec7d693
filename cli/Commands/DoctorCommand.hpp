#pragma once

#include "cli/Base/Command.hpp"

namespace korvanta::cli {

// `korvanta doctor [--json]`: what is installed and what needs doing (copies of the tool on PATH
// and how to remove a shadowed one, the design skill, the image settings, ictool, the project).
// Read-only: never asks for a key and never renders.
class DoctorCommand : public Command {
public:
    std::string_view name() const override { return "doctor"; }
    std::string_view summary() const override { return "check the installation and show how to fix it"; }
    std::vector<std::string> usage() const override { return {"korvanta doctor [--json]"}; }
    std::vector<OptionSpec> options() const override;
    ExitCode run(Invocation& invocation) override;
};

} // namespace korvanta::cli
