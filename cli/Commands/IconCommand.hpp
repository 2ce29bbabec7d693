#pragma once

#include "cli/Base/Command.hpp"

namespace korvanta::cli {

// `korvanta icon archive|unarchive|favorite|unfavorite|duplicate SET/SLUG`. There is no delete:
// nothing an agent may run without asking should be beyond undoing.
class IconCommand : public Command {
public:
    std::string_view name() const override { return "icon"; }
    std::string_view summary() const override { return "archive, favorite or duplicate an icon"; }
    std::vector<std::string> usage() const override {
        return {"korvanta icon (archive | unarchive | favorite | unfavorite | duplicate) SET/SLUG [--json]"};
    }
    std::string description() const override;
    std::vector<OptionSpec> options() const override;
    ExitCode run(Invocation& invocation) override;
};

} // namespace korvanta::cli
