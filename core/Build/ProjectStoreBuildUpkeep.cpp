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

bool isFolder(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Renames the folder to a free aside name beside it: "<slug> <direction> build", or that name
// with a space and 8 hexadecimal digits when taken. The rename never replaces what is there.
fs::path moveAside(const fs::path& folder, const std::string& plainName) {
    const fs::path parent = folder.parent_path();
    std::string name = plainName;
    for (int attempt = 0;; ++attempt) {
        const fs::path aside = parent / name;
        if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            return aside;
        }
        const int error = errno;
        if (error != EEXIST || attempt >= 16) {
            throw StoreError::io("Cannot move " + folder.string() + " aside" + StoreError::errnoSuffix(error));
        }
        name = plainName + " " + UUID::make().substr(0, 8);
    }
}

} // namespace

ProjectStore::LegacyBuildMove ProjectStore::moveLegacyBuild(std::string_view set, std::string_view slug) {
    const fs::path legacy = legacyBuildFolder(set, slug);
    if (!isFolder(legacy)) {
        return LegacyBuildMove::none;
    }
    return exclusive([&] {
        if (!isFolder(legacy)) {
            return LegacyBuildMove::none;
        }
        const fs::path target = buildFolder(set, slug, BuildDirection::main);
        if (::access(target.c_str(), F_OK) == 0) {
            return LegacyBuildMove::kept;
        }
        std::error_code error;
        fs::create_directories(target.parent_path(), error);
        if (error) {
            throw StoreError::io("Cannot create " + target.parent_path().string() + ": " + error.message());
        }
        if (::rename(legacy.c_str(), target.c_str()) != 0) {
            const int code = errno;
            throw StoreError::io("Cannot move " + legacy.string() + " to " + target.string() +
                                 StoreError::errnoSuffix(code));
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
    const std::string who = std::string(direction) + " build of " + std::string(set) + "/" + std::string(slug);
    exclusive([&] {
        const fs::path folder = existingBuildFolder(set, slug, direction);
        if (!isFolder(folder)) {
            throw StoreError::notFound("No " + who);
        }
        // Held until the removal ends.
        BuildLock lock(folder, BuildLock::Open::ifPresent);
        if (lock.busy()) {
            throw StoreError::invalidArgument(BuildLock::runningMessage(direction, set, slug));
        }
        const fs::path aside = moveAside(folder, std::string(slug) + " " + std::string(direction) + " build");
        try {
            discard(aside);
        } catch (...) {
            (void)::rename(aside.c_str(), folder.c_str());
            throw;
        }
        (void)::rmdir(buildsFolder(set, slug).c_str());
    });
}

} // namespace korvanta
