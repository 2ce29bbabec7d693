#include "cli/Commands/SetCommand.hpp"

#include "cli/Base/CommandFailure.hpp"
#include "cli/Base/IconName.hpp"
#include "cli/Base/ProjectLocator.hpp"

namespace korvanta::cli {

std::vector<OptionSpec> SetCommand::options() const {
    return {{"title", "T", "the set's title"}, ProjectLocator::option()};
}

ExitCode SetCommand::run(Invocation& invocation) {
    const auto& words = invocation.arguments.positionals();
    if (words.empty()) {
        throw CommandFailure::usage("say new or rename");
    }
    auto title = invocation.arguments.value("title");
    if (!title) {
        throw CommandFailure::usage("--title is needed");
    }
    IconSet set;
    if (words[0] == "new" && words.size() == 1) {
        auto store = ProjectLocator::require(invocation);
        set = store->createSet(*title);
    } else if (words[0] == "rename" && words.size() == 2) {
        std::string id = IconName::parseSet(words[1]);
        auto store = ProjectLocator::require(invocation);
        set = store->renameSet(id, *title);
    } else {
        throw CommandFailure::usage("say new --title T, or rename SET --title T");
    }
    invocation.output.line(set.id + " \"" + set.title + "\"");
    return ExitCode::done;
}

} // namespace korvanta::cli
