/*
 * Turns the --project option or the working folder into a ProjectStore, in two strengths: open
 * accepts a folder without a project, and require builds on it to refuse one.
 */
#include "cli/Base/ProjectLocator.hpp"

namespace korvanta::cli {

OptionSpec ProjectLocator::option() {
    return {"project", "DIR", "work on the project in DIR (default: the nearest one above the working folder)"};
}

std::filesystem::path ProjectLocator::requested(const Invocation& invocation) {
    if (auto project = invocation.arguments.value("project")) {
        // An absolute DIR replaces the working folder in this join; a relative one is appended to
        // it.
        return ProjectStore::standardized(invocation.workingDirectory / *project);
    }
    return ProjectStore::standardized(invocation.workingDirectory);
}

std::unique_ptr<ProjectStore> ProjectLocator::open(const Invocation& invocation) {
    std::filesystem::path start = requested(invocation);
    std::filesystem::path root = start;
    // A folder named with --project is taken exactly as given, so a project above it is not picked
    // up by mistake.
    if (!invocation.arguments.has("project")) {
        if (auto found = ProjectStore::locate(start)) {
            root = *found;
        }
    }
    return std::make_unique<ProjectStore>(root, lockTimeout);
}

std::unique_ptr<ProjectStore> ProjectLocator::require(const Invocation& invocation) {
    auto store = open(invocation);
    if (!ProjectStore::isDirectory(store->stateRoot())) {
        store->readSets(); // reports the store's own "no project" failure
    }
    store->checkSchema();
    return store;
}

} // namespace korvanta::cli
