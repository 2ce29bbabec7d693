#pragma once

#include "cli/Base/Command.hpp"

namespace korvanta::cli {

// `korvanta skill [--json] --cli C (--style NAME | --file PATH)`: the design skill text as an
// agent would read it. Read-only: no project, socket, lock or standard input.
class SkillCommand : public Command {
public:
    std::string_view name() const override { return "skill"; }
    std::string_view summary() const override { return "print the design skill text for an agent"; }
    std::vector<std::string> usage() const override {
        return {"korvanta skill [--json] [--cli COMMAND] (--style NAME | --file PATH) [--skills-dir DIR]"};
    }
    std::string description() const override;
    std::vector<OptionSpec> options() const override;
    ExitCode run(Invocation& invocation) override;
};

} // namespace korvanta::cli
