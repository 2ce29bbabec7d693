/*
 * Makes the requested folder a project, or leaves an existing one alone, and reports its sets
 * either way. The search for an enclosing project comes before creation and can only warn. The
 * sets are read after creation, so a new project's first set is in the report, and the skill
 * refresh runs once the result is printed.
 */
#include "cli/Commands/InitCommand.hpp"

#include "cli/Base/CommandFailure.hpp"
#include "cli/Base/ProjectLocator.hpp"
#include "cli/Base/SkillRefresh.hpp"

namespace korvanta::cli {

std::string InitCommand::description() const {
    return "Creates .korvanta in the working folder (or DIR) with the first set, set-001 \"Untitled set\".\n"
           "An existing project is left as it is.";
}

std::vector<OptionSpec> InitCommand::options() const {
    return {{"json", "", "print one JSON object: root, created, sets"}, ProjectLocator::option()};
}

ExitCode InitCommand::run(Invocation& invocation) {
    if (!invocation.arguments.positionals().empty()) {
        throw CommandFailure::usage("takes no arguments");
    }
    std::filesystem::path root = ProjectLocator::requested(invocation);
    // The search starts at the parent so that an existing project here is not reported as
    // enclosing itself. The second test stops at the file system root, where "/" is its own
    // parent.
    if (root.has_parent_path() && root.parent_path() != root) {
        if (auto outer = ProjectStore::locate(root.parent_path())) {
            invocation.output.warning("this project lies inside the project at " + outer->string());
        }
    }
    ProjectStore store(root, ProjectLocator::lockTimeout);
    bool created = store.create();
    auto sets = store.readSets();
    if (invocation.arguments.has("json")) {
        nlohmann::json ids = nlohmann::json::array();
        // The store's list is taken as newest first, so walking it backwards prints set-001 before
        // set-002.
        for (auto it = sets.rbegin(); it != sets.rend(); ++it) {
            ids.push_back(it->id);
        }
        invocation.output.json({{"root", root.string()}, {"created", created}, {"sets", ids}});
    } else if (created) {
        // The oldest set is at the back. The emptiness test is needed because back() on an empty
        // vector is undefined.
        std::string first = sets.empty() ? std::string() : sets.back().id + " \"" + sets.back().title + "\"";
        invocation.output.line("Created a Korvanta project in " + root.string() + ": " + first + ".");
    } else {
        std::string ids;
        for (auto it = sets.rbegin(); it != sets.rend(); ++it) {
            ids += (ids.empty() ? "" : ", ") + it->id;
        }
        invocation.output.line(root.string() + " is already a Korvanta project (sets: " + ids + ").");
    }
    SkillRefresh::run(invocation);
    return ExitCode::done;
}

} // namespace korvanta::cli
