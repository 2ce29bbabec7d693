/*
 * Turns changed paths into the sets, builds and flags that have to be read again. A path is cut at
 * its slashes, and the number of pieces tells how deep in the state folder the change lies. Paths
 * that match no rule leave the struct as it was, so one struct can take a whole batch through add,
 * and batches can be joined with merge.
 */
#include "app/Project/ProjectChanges.hpp"

#include <vector>

#include "core/Store/BuildDirection.hpp"
#include "core/Store/ProjectStore.hpp"
#include "core/Store/SetID.hpp"
#include "core/Store/Slug.hpp"

namespace korvanta::app {

void ProjectChanges::merge(const ProjectChanges& other) {
    sets.insert(other.sets.begin(), other.sets.end());
    builds.insert(other.builds.begin(), other.builds.end());
    everything = everything || other.everything;
    jobs = jobs || other.jobs;
}

void ProjectChanges::add(std::string_view relativePath) {
    std::vector<std::string_view> pieces;
    // Empty pieces are dropped, so doubled, leading or trailing slashes do not shift the depth.
    for (std::string_view rest = relativePath; !rest.empty();) {
        auto slash = rest.find('/');
        std::string_view piece = rest.substr(0, slash);
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
        if (slash == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(slash + 1);
    }
    if (pieces.empty() || relativePath.ends_with(".tmp")) {
        return;
    }
    // Tested before the rule on leading dots, so a change in the jobs folder counts whatever its
    // pieces are called.
    if (pieces[0] == ProjectStore::jobsFolderName) {
        jobs = true;
        return;
    }
    for (std::string_view piece : pieces) {
        if (piece.starts_with('.')) {
            return;
        }
    }
    if (pieces[0] == "project.json") {
        everything = true;
        return;
    }
    if (pieces[0] != "sets") {
        return;
    }
    if (pieces.size() == 1) {
        everything = true;
        return;
    }
    if (!SetID::number(pieces[1])) {
        return;
    }
    std::string id(pieces[1]);
    // Reads pieces[2], so it may be called only where there are at least three pieces.
    auto key = [&] { return id + "/" + std::string(pieces[2]); };
    std::string_view builds = BuildDirection::folderName;
    std::string_view legacy = BuildDirection::legacyFolderName;
    auto isRecord = [](std::string_view name) { return name == "run.json" || name == "build.json"; };
    switch (pieces.size()) {
    case 2:
        sets.insert(id);
        break;
    case 3:
        if (pieces[2] == "set.json" || Slug::isValid(pieces[2])) {
            sets.insert(id);
        }
        break;
    case 4:
        if (pieces[3] == ProjectStore::recordName || pieces[3] == ProjectStore::imageName) {
            sets.insert(id);
        } else if (pieces[3] == builds || pieces[3] == legacy) {
            this->builds.insert(key());
        }
        break;
    case 5:
        // Any entry directly in the builds folder counts, but the legacy folder only counts for a
        // record lying straight in it.
        if (pieces[3] == builds || (pieces[3] == legacy && isRecord(pieces[4]))) {
            this->builds.insert(key());
        }
        break;
    case 6:
        // A build's records, and its out folder made, removed or replaced whole (what is written
        // inside it while a build runs is heard through the records).
        if (pieces[3] == builds && (isRecord(pieces[5]) || pieces[5] == "out")) {
            this->builds.insert(key());
        }
        break;
    default:
        break;
    }
}

} // namespace korvanta::app
