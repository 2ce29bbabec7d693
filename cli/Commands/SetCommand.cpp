#include "cli/Commands/SetCommand.hpp"

#include "cli/Base/CommandFailure.hpp"
#include "cli/Base/IconName.hpp"
#include "cli/Base/ProjectLocator.hpp"
#include "core/Store/SetTitle.hpp"

namespace korvanta::cli {

std::string SetCommand::description() const {
    return "Makes a new set, or renames one; prints its id and title. Sets are archived and deleted in\n"
           "the Korvanta app.";
}

std::vector<OptionSpec> SetCommand::options() const {
    return {{"title", "T", "the set's title"}, {"json", "", "print one JSON object: id, title"}, ProjectLocator::option()};
}

ExitCode SetCommand::run(Invocation& invocation) {
    const auto& words = invocation.arguments.positionals();
    if (words.empty()) {
        throw CommandFailure::usage("say new --title T, or rename SET --title T");
    }
    const std::string& action = words[0];
    if (action != "new" && action != "rename") {
        throw CommandFailure::usage("unknown action \"" + action +
                                    "\": say new --title T, or rename SET --title T (sets are deleted in the "
                                    "Korvanta app)");
    }
    if ((action == "new" && words.size() != 1) || (action == "rename" && words.size() != 2)) {
        throw CommandFailure::usage("say new --title T, or rename SET --title T");
    }
    auto title = invocation.arguments.value("title");
    if (!title) {
        throw CommandFailure::usage("--title is needed");
    }
    // The title shows on one line wherever a set is named: a blank one, or one with a line
    // break or another control character, is a bad value, for a new set as for a rename.
    if (auto problem = SetTitle::problem(*title)) {
        throw CommandFailure::usage(*problem);
    }
    IconSet set;
    if (action == "new") {
        auto store = ProjectLocator::require(invocation);
        set = store->createSet(*title);
    } else {
        std::string id = IconName::parseSet(words[1]);
        auto store = ProjectLocator::require(invocation);
        set = store->renameSet(id, *title);
    }
    if (invocation.arguments.has("json")) {
        invocation.output.json({{"id", set.id}, {"title", set.title}});
    } else {
        invocation.output.line(set.id + " \"" + set.title + "\"");
    }
    return ExitCode::done;
}

} // namespace korvanta::cli
