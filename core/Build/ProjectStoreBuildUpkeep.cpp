// Moving legacy builds into the current layout, and removing a build while others may build.
#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Base/StoreError.hpp"
#include "core/Base/Trash.hpp"
#include "core/Base/UUID.hpp"
#include "core/Build/BuildLock.hpp"
#include "core/Store/BuildDirection.hpp"
#include "core/Store/ProjectStore.hpp"
#include "core/Store/Slug.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

bool isRealFolder(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Renames an entry of an open folder to a free aside name beside it: "<slug> <direction> build",
// or that name with a space and 8 hexadecimal digits when taken. The rename never replaces what
// is there. Answers the aside name.
std::string moveAside(const OpenFolder& parent, const std::string& name, const fs::path& shown,
                      const std::string& plainName) {
    std::string aside = plainName;
    for (int attempt = 0;; ++attempt) {
        const int error = parent.renameNoReplace(name, parent, aside);
        if (error == 0) {
            return aside;
        }
        if (error != EEXIST || attempt >= 16) {
            throw StoreError::io("Cannot move " + shown.string() + " aside" + StoreError::errnoSuffix(error));
        }
        aside = plainName + " " + UUID::make().substr(0, 8);
    }
}

} // namespace

ProjectStore::LegacyBuildMove ProjectStore::moveLegacyBuild(std::string_view set, std::string_view slug) {
    // A link in the legacy folder's place is no build: it is never moved.
    const fs::path legacy = legacyBuildFolder(set, slug);
    if (!isRealFolder(legacy)) {
        return LegacyBuildMove::none;
    }
    return exclusive([&] {
        int error = 0;
        OpenFolder icon = OpenFolder::open(root_, iconFolder(set, slug).lexically_relative(root_), &error);
        if (!icon || !icon.hasFolder(BuildDirection::legacyFolderName)) {
            return LegacyBuildMove::none;
        }
        const fs::path target = buildFolder(set, slug, BuildDirection::main);
        if (int made = icon.makeFolder(BuildDirection::folderName); made != 0 && made != EEXIST) {
            throw StoreError::io("Cannot create " + target.parent_path().string() + StoreError::errnoSuffix(made));
        }
        OpenFolder builds = icon.child(BuildDirection::folderName, &error);
        if (!builds) {
            throw StoreError::io("Cannot use " + target.parent_path().string() + ": it is a link or not a folder");
        }
        error = icon.renameNoReplace(BuildDirection::legacyFolderName, builds, BuildDirection::main);
        if (error == EEXIST || error == ENOTEMPTY) {
            return LegacyBuildMove::kept;
        }
        if (error != 0) {
            throw StoreError::io("Cannot move " + legacy.string() + " to " + target.string() +
                                 StoreError::errnoSuffix(error));
        }
        return LegacyBuildMove::moved;
    });
}

void ProjectStore::moveToTrash(const fs::path& item) { (void)Trash::move(item, currentEnvironment()); }

void ProjectStore::removeBuild(std::string_view set, std::string_view slug, std::string_view direction,
                               const Discard& discard) {
    validateSetID(set);
    Slug::validate(slug, "icon");
    if (!BuildDirection::isValid(direction)) {
        throw StoreError::invalidID("Invalid direction " + std::string(direction));
    }
    exclusive([&] {
        // Reached without links: a linked build folder is no build and is left alone.
        OpenFolder folder = openBuildFolder(set, slug, direction);
        const fs::path path = existingBuildFolder(set, slug, direction);
        OpenFolder parent = OpenFolder::open(root_, path.parent_path().lexically_relative(root_));
        if (!parent) {
            throw StoreError::notFound("No " + std::string(direction) + " build of " + std::string(set) + "/" +
                                       std::string(slug));
        }
        // Held until the removal ends.
        BuildLock lock(folder, path, BuildLock::Open::ifPresent);
        if (lock.busy()) {
            throw StoreError::invalidArgument(BuildLock::runningMessage(direction, set, slug));
        }
        const std::string name = path.filename().string();
        const std::string aside =
            moveAside(parent, name, path, std::string(slug) + " " + std::string(direction) + " build");
        try {
            discard(path.parent_path() / aside);
        } catch (...) {
            (void)parent.rename(aside, parent, name);
            throw;
        }
        (void)::rmdir(buildsFolder(set, slug).c_str());
    });
}

} // namespace korvanta
