#pragma once

#include "cli/Base/Command.hpp"

namespace korvanta::cli {

// `korvanta sheet`: contact sheets for reviewing a round of icons at once, a grid over one icon,
// zooms of one box across icons, and a compare of two images.
class SheetCommand : public Command {
public:
    std::string_view name() const override { return "sheet"; }
    std::string_view summary() const override { return "lay icons out on a labelled contact sheet"; }
    std::vector<std::string> usage() const override;
    std::string description() const override;
    std::vector<OptionSpec> options() const override;
    ExitCode run(Invocation& invocation) override;
};

} // namespace korvanta::cli
