#include "core/Skill/StandaloneInstall.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <unistd.h>

#include "core/Base/CurrentProcess.hpp"
#include "core/Base/ErrorText.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Base/UUID.hpp"
#include "core/Base/UserFolders.hpp"
#include "core/Skill/ToolCopy.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

constexpr const char* bundleName = "KorvantaCore_KorvantaCore.bundle";

void createFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        throw StoreError::io("Cannot create " + folder.string() + ": " + ErrorText::of(error));
    }
}

void moveByRename(const fs::path& source, const fs::path& destination) {
    if (::rename(source.c_str(), destination.c_str()) != 0) {
        const int error = errno;
        throw StoreError::io("Cannot move " + source.string() + " to " + destination.string() +
                             StoreError::errnoSuffix(error));
    }
}

void removeQuietly(const fs::path& path) {
    std::error_code error;
    fs::remove_all(path, error);
}

bool existsAt(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Copies a file (keeping its permissions) or a folder (recursively) to the destination.
void copyItem(const fs::path& source, const fs::path& destination) {
    std::error_code error;
    const fs::file_status status = fs::status(source, error);
    if (error) {
        throw std::system_error(error);
    }
    if (fs::is_directory(status)) {
        fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    } else {
        fs::copy_file(source, destination, error);
    }
    if (error) {
        throw std::system_error(error);
    }
}

} // namespace

fs::path StandaloneInstall::defaultPrefix() { return UserFolders::home(currentEnvironment()) / ".local"; }

fs::path StandaloneInstall::link(const fs::path& prefix) { return prefix / "bin" / "korvanta"; }

fs::path StandaloneInstall::versionsDir(const fs::path& prefix) { return prefix / "share" / "korvanta"; }

fs::path StandaloneInstall::install(const fs::path& binary, const fs::path& bundle, const KorvantaVersion& version,
                                    const fs::path& prefix, const std::vector<fs::path>& extraFiles) {
    const fs::path versions = versionsDir(prefix);
    const fs::path bin = prefix / "bin";
    createFolder(versions);
    createFolder(bin);

    const std::string name = version.description();
    const fs::path staged = versions / ("." + name + "." + UUID::make() + ".tmp");
    createFolder(staged);
    try {
        copyItem(binary, staged / "korvanta");
        copyItem(bundle, staged / bundle.filename());
        for (const fs::path& extra : extraFiles) {
            copyItem(extra, staged / extra.filename());
        }
    } catch (const std::system_error& error) {
        removeQuietly(staged);
        throw StoreError::io("Cannot copy korvanta into " + staged.string() + ": " + ErrorText::of(error.code()));
    }

    const fs::path folder = versions / name;
    if (existsAt(folder)) {
        const fs::path old = versions / ("." + name + "." + UUID::make() + ".old");
        moveByRename(folder, old);
        removeQuietly(old);
    }
    moveByRename(staged, folder);

    const fs::path target = link(prefix);
    const std::optional<KorvantaVersion> previous = installedVersion(prefix);
    const fs::path temporary = bin / (".korvanta." + UUID::make() + ".tmp");
    const std::string linkText = "../share/korvanta/" + name + "/korvanta";
    if (::symlink(linkText.c_str(), temporary.c_str()) != 0) {
        const std::error_code error(errno, std::generic_category());
        throw StoreError::io("Cannot create " + temporary.string() + ": " + ErrorText::of(error));
    }
    try {
        moveByRename(temporary, target);
    } catch (const StoreError&) {
        removeQuietly(temporary);
        throw;
    }

    const fs::path strayBundle = bin / bundleName;
    std::error_code error;
    if (fs::is_directory(strayBundle, error)) {
        removeQuietly(strayBundle);
    }

    fs::directory_iterator it(versions, error);
    if (!error) {
        std::vector<fs::path> entries;
        for (; it != fs::directory_iterator(); it.increment(error)) {
            if (error) {
                break;
            }
            entries.push_back(it->path());
        }
        for (const fs::path& entry : entries) {
            const std::string entryName = entry.filename().string();
            if (entryName == name || (previous && entryName == previous->description())) {
                continue;
            }
            if (entryName.starts_with('.') || !KorvantaVersion::parse(entryName)) {
                continue;
            }
            removeQuietly(entry);
        }
    }
    return target;
}

std::optional<KorvantaVersion> StandaloneInstall::installedVersion(const fs::path& prefix) {
    const auto resolved = CurrentProcess::realPath(link(prefix));
    if (!resolved || ToolCopy::kindOfResolved(resolved->string()) != ToolCopy::Kind::standalone) {
        return std::nullopt;
    }
    return KorvantaVersion::parse(resolved->parent_path().filename().string());
}

bool StandaloneInstall::remove(const fs::path& prefix) {
    bool removed = false;
    if (installedVersion(prefix)) {
        const fs::path target = link(prefix);
        std::error_code error;
        fs::remove(target, error);
        if (error) {
            throw StoreError::io("Cannot remove " + target.string() + ": " + ErrorText::of(error));
        }
        removed = true;
    }
    const fs::path versions = versionsDir(prefix);
    if (existsAt(versions)) {
        std::error_code error;
        fs::remove_all(versions, error);
        if (error) {
            throw StoreError::io("Cannot remove " + versions.string() + ": " + ErrorText::of(error));
        }
        removed = true;
    }
    return removed;
}

} // namespace korvanta
