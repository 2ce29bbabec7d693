// Where an icon's builds live in the project store.
#include <sys/stat.h>
#include <unistd.h>

#include "core/Store/BuildDirection.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta {

namespace fs = std::filesystem;

fs::path ProjectStore::buildsFolder(std::string_view set, std::string_view slug) const {
    return setDir(set) / slug / BuildDirection::folderName;
}

fs::path ProjectStore::legacyBuildFolder(std::string_view set, std::string_view slug) const {
    return setDir(set) / slug / BuildDirection::legacyFolderName;
}

fs::path ProjectStore::buildFolder(std::string_view set, std::string_view slug, std::string_view direction) const {
    return buildsFolder(set, slug) / direction;
}

fs::path ProjectStore::existingBuildFolder(std::string_view set, std::string_view slug,
                                           std::string_view direction) const {
    fs::path folder = buildFolder(set, slug, direction);
    if (direction == BuildDirection::main && ::access(folder.c_str(), F_OK) != 0) {
        fs::path legacy = legacyBuildFolder(set, slug);
        if (isDirectory(legacy)) {
            return legacy;
        }
    }
    return folder;
}

std::vector<BuildDirection> ProjectStore::buildDirections(std::string_view set, std::string_view slug) const {
    std::vector<std::string> names = BuildDirection::names(buildsFolder(set, slug));
    bool hasMain = !names.empty() && names.front() == BuildDirection::main;
    if (!hasMain && isDirectory(legacyBuildFolder(set, slug))) {
        names.insert(names.begin(), BuildDirection::main);
    }
    std::vector<BuildDirection> directions;
    directions.reserve(names.size());
    for (auto& name : names) {
        fs::path folder = existingBuildFolder(set, slug, name);
        directions.push_back(BuildDirection{std::move(name), std::move(folder)});
    }
    return directions;
}

bool ProjectStore::hasBuild(std::string_view set, std::string_view slug) const {
    for (const auto& direction : buildDirections(set, slug)) {
        if (::access((direction.folder / "build.json").c_str(), F_OK) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace korvanta
