// Where an icon's builds live in the project store. A build folder is reached level by level from
// the project root without following a link: a link in the place of a build folder (or of a folder
// above it) is no build, whatever it points at.
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "core/Store/BuildDirection.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

bool entryExists(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool isRealFolder(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether a level of the path below the root is a link (an open without following links reports
// a link and a file alike).
bool passesALink(const fs::path& root, const fs::path& beneath) {
    fs::path path = root;
    for (const auto& part : beneath) {
        path /= part;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
        }
    }
    return false;
}

} // namespace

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
    if (direction == BuildDirection::main && !entryExists(folder)) {
        fs::path legacy = legacyBuildFolder(set, slug);
        if (isRealFolder(legacy)) {
            return legacy;
        }
    }
    return folder;
}

OpenFolder ProjectStore::openBuild(std::string_view set, std::string_view slug, std::string_view direction,
                                   int* error) const {
    return OpenFolder::open(root_, existingBuildFolder(set, slug, direction).lexically_relative(root_), error);
}

OpenFolder ProjectStore::openBuildFolder(std::string_view set, std::string_view slug,
                                         std::string_view direction) const {
    int error = 0;
    OpenFolder folder = openBuild(set, slug, direction, &error);
    if (folder) {
        return folder;
    }
    const std::string who = std::string(direction) + " build of " + std::string(set) + "/" + std::string(slug);
    const fs::path path = existingBuildFolder(set, slug, direction);
    if ((error == ELOOP || error == ENOTDIR) && passesALink(root_, path.lexically_relative(root_))) {
        throw StoreError::io("The " + who + " is a link or lies behind one (" + path.string() + "): it is left alone");
    }
    if (error == ENOENT || error == ENOTDIR) {
        throw StoreError::notFound("No " + who);
    }
    throw StoreError::io("Cannot open " + path.string() + StoreError::errnoSuffix(error));
}

std::vector<BuildDirection> ProjectStore::buildDirections(std::string_view set, std::string_view slug) const {
    OpenFolder icon = OpenFolder::open(root_, iconFolder(set, slug).lexically_relative(root_));
    if (!icon) {
        return {};
    }
    std::vector<std::string> names;
    if (OpenFolder builds = icon.child(BuildDirection::folderName)) {
        names = BuildDirection::names(builds);
    }
    // A legacy folder makes "main" a direction; whatever stands at builds/main decides its folder.
    bool hasMain = !names.empty() && names.front() == BuildDirection::main;
    if (!hasMain && icon.hasFolder(BuildDirection::legacyFolderName)) {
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
        if (OpenFolder folder = openBuild(set, slug, direction.name); folder && folder.entry("build.json")) {
            return true;
        }
    }
    return false;
}

} // namespace korvanta
