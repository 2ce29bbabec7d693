/*
 * Removes the bulky outputs of one or more build directions of an icon, or lists them on a dry
 * run. The options are checked first, then the project and icon, and then each direction is
 * opened, locked, pruned and reported in that order. The lock lives for one turn of the loop, so a
 * direction is released before the next one is opened. Text is printed along the way, while JSON
 * is gathered and printed at the end.
 */
#include "cli/Commands/PruneCommand.hpp"

#include "cli/Base/CommandFailure.hpp"
#include "cli/Base/IconName.hpp"
#include "cli/Base/ProjectLocator.hpp"
#include "core/Base/NumberText.hpp"
#include "core/Base/OpenFolder.hpp"
#include "core/Build/BuildLock.hpp"
#include "core/Build/BuildPrune.hpp"
#include "core/Build/BuildRun.hpp"
#include "core/Store/BuildDirection.hpp"

namespace korvanta::cli {

namespace fs = std::filesystem;

std::string PruneCommand::description() const {
    return "Removes layers, out/renders and out/zoom-*.png of the build (main unless --direction names\n"
           "another; --all for every direction). The package, hero, plan and record stay. A running\n"
           "build is left alone.";
}

std::vector<OptionSpec> PruneCommand::options() const {
    return {{"direction", "D", "the build direction (default main)"},
            {"all", "", "every direction of the icon"},
            {"dry-run", "", "only list what would go"},
            {"json", "", "print one JSON object: the removed names and bytes per direction"},
            ProjectLocator::option()};
}

namespace {

// Uses decimal megabytes with one digit after the point: 1,500,000 bytes give "1.5 MB", and 40,000
// give "0.0 MB".
std::string megabytes(std::int64_t bytes) {
    return NumberText::fixed(static_cast<double>(bytes) / 1e6, 1) + " MB";
}

} // namespace

ExitCode PruneCommand::run(Invocation& invocation) {
    const Arguments& arguments = invocation.arguments;
    IconName name = IconName::onlyPositional(arguments);
    if (arguments.has("all") && arguments.has("direction")) {
        throw CommandFailure::usage("give --direction D or --all, not both");
    }
    std::vector<std::string> directions;
    // With --all the list stays empty for now, since the directions can only be read once the
    // store is open. A single direction is validated here, before it is used to find a folder.
    if (!arguments.has("all")) {
        std::string direction = arguments.value("direction").value_or(BuildDirection::main);
        if (!BuildDirection::isValid(direction)) {
            throw CommandFailure::usage("Invalid direction " + direction);
        }
        directions.push_back(direction);
    }
    auto store = ProjectLocator::require(invocation);
    // Called for its check alone: nothing is taken from it, and it comes before the icon's
    // directions are read.
    store->requireIcon(name.set, name.slug);
    if (arguments.has("all")) {
        for (const auto& direction : store->buildDirections(name.set, name.slug)) {
            directions.push_back(direction.name);
        }
    }
    const bool dryRun = arguments.has("dry-run");
    nlohmann::json pruned = nlohmann::json::array();
    // A busy direction throws out of the loop: those before it are already pruned, those after it
    // are untouched, and the JSON object is not printed.
    for (const auto& direction : directions) {
        // Reached level by level without links: a build folder that is a link, or lies behind
        // one, is refused and nothing behind it is looked at or removed.
        OpenFolder folder = store->openBuildFolder(name.set, name.slug, direction);
        const fs::path path = store->existingBuildFolder(name.set, name.slug, direction);
        // Held while the build is pruned, so that no build starts in it meanwhile.
        BuildLock lock(folder, path, BuildLock::Open::ifPresent);
        // Applies to a dry run as well, so even listing is refused while the build runs.
        if (lock.busy()) {
            throw CommandFailure::failed(BuildLock::runningMessage(direction, name.set, name.slug));
        }
        // The result has the same shape on a dry run, with the names and bytes that would go, so
        // the reporting below serves both cases.
        auto result = BuildPrune::prune(folder, path, dryRun);
        // A running application re-reads a build when its run.json is replaced, not when its
        // outputs go: the same run written again tells it that the renders are gone.
        if (!dryRun && !result.removed.empty()) {
            // Skipped when nothing was removed, as there is no change to announce. A direction
            // without a run has nothing to write again.
            if (auto run = store->readBuildRun(name.set, name.slug, direction)) {
                store->writeBuildRun(*run, name.set, name.slug, direction);
            }
        }
        pruned.push_back({{"direction", direction}, {"removed", result.removed}, {"bytes", result.bytes}});
        // The entry is already in the array, so directions with nothing to free appear in the JSON
        // too, with an empty "removed".
        if (arguments.has("json")) {
            continue;
        }
        std::string names;
        for (const auto& removed : result.removed) {
            names += (names.empty() ? "" : ", ") + removed;
        }
        if (result.removed.empty()) {
            invocation.output.line(name.id() + " " + direction + ": nothing to free");
        } else {
            invocation.output.line(std::string(dryRun ? "Would free " : "Freed ") + megabytes(result.bytes) + " in " +
                                   name.id() + " " + direction + ": " + names);
        }
    }
    if (arguments.has("json")) {
        invocation.output.json({{"id", name.id()}, {"dryRun", dryRun}, {"directions", pruned}});
    }
    return ExitCode::done;
}

} // namespace korvanta::cli
