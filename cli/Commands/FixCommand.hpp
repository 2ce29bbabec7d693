#pragma once

#include "cli/Base/Command.hpp"

namespace korvanta::cli {

// `korvanta fix SET/SLUG`: gives an icon that came out opaque a transparent background.
class FixCommand : public Command {
public:
    std::string_view name() const override { return "fix"; }
    std::string_view summary() const override { return "make an opaque icon's background transparent"; }
    std::vector<std::string> usage() const override { return {"korvanta fix SET/SLUG [OPTION]..."}; }
    std::string description() const override;
    std::vector<OptionSpec> options() const override;
    ExitCode run(Invocation& invocation) override;
};

} // namespace korvanta::cli
