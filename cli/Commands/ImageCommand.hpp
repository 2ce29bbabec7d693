#pragma once

#include "cli/Base/Command.hpp"

namespace korvanta::cli {

// `korvanta image [--check] [--json]`: the image settings renders use, where the key would come
// from and a limit in force. Never prints a key.
class ImageCommand : public Command {
public:
    std::string_view name() const override { return "image"; }
    std::string_view summary() const override { return "show the image model settings"; }
    std::vector<std::string> usage() const override { return {"korvanta image [--check] [--json]"}; }
    std::string description() const override;
    std::vector<OptionSpec> options() const override;
    ExitCode run(Invocation& invocation) override;
};

} // namespace korvanta::cli
