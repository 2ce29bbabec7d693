#include "cli/Commands/IconCommand.hpp"

#include "cli/Base/CommandFailure.hpp"
#include "cli/Base/IconName.hpp"
#include "cli/Base/ProjectLocator.hpp"
#include "core/Base/StateCoding.hpp"

namespace korvanta::cli {

std::vector<OptionSpec> IconCommand::options() const {
    return {ProjectLocator::option()};
}

ExitCode IconCommand::run(Invocation& invocation) {
    const auto& words = invocation.arguments.positionals();
    if (words.size() != 2) {
        throw CommandFailure::usage("say what to do and name the icon as SET/SLUG");
    }
    const std::string& action = words[0];
    if (action != "archive" && action != "unarchive" && action != "favorite" && action != "unfavorite" &&
        action != "duplicate") {
        throw CommandFailure::usage("unknown action \"" + action + "\"");
    }
    IconName name = IconName::parse(words[1]);
    auto store = ProjectLocator::require(invocation);
    if (action == "duplicate") {
        IconSnapshot copy = store->duplicateIcon(name.set, name.slug, StateCoding::now());
        invocation.output.line(copy.id + " \"" + copy.icon.title + "\": " + copy.imageURL.string());
        return ExitCode::done;
    }
    IconSnapshot icon = action == "archive" || action == "unarchive"
                            ? store->setArchived(name.set, name.slug, action == "archive")
                            : store->setFavorite(name.set, name.slug, action == "favorite");
    invocation.output.line(icon.id);
    return ExitCode::done;
}

} // namespace korvanta::cli
