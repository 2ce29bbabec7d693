/*
 * Lists the disposable parts of a build folder, adds up their bytes and, unless it is a dry run,
 * deletes them. The path form of prune opens the folder and hands it to the other form, which
 * works by name relative to open folders. Names are collected and measured before the first
 * removal, so a dry run reports the same list and total as a real one.
 */
#include "core/Build/BuildPrune.hpp"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Base/OpenFolder.hpp"
#include "core/Base/StoreError.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

// The bytes of an entry of an open folder and of everything below it, never through a link.
std::int64_t sizeAt(const OpenFolder& folder, const std::string& name, int depth = 0) {
    auto info = folder.entry(name);
    if (!info) {
        return 0;
    }
    if (S_ISREG(info->st_mode)) {
        return static_cast<std::int64_t>(info->st_size);
    }
    // A tree deeper than any build holds is not followed further.
    if (!S_ISDIR(info->st_mode) || depth > 64) {
        // Files are counted before this test, so the limit holds back folders only: one at depth
        // 64 is still opened, and a folder inside it, at depth 65, adds 0.
        return 0;
    }
    OpenFolder inner = folder.child(name);
    if (!inner) {
        return 0;
    }
    std::int64_t total = 0;
    for (const auto& item : inner.names()) {
        total += sizeAt(inner, item, depth + 1);
    }
    return total;
}

} // namespace

BuildPrune::Result BuildPrune::prune(const fs::path& folder, bool dryRun) {
    OpenFolder opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened) {
        // Kept at once, because building the message may change errno.
        const int error = errno;
        if (error == ENOENT) {
            return {};
        }
        throw StoreError::io("Cannot open " + folder.string() + StoreError::errnoSuffix(error));
    }
    return prune(opened, folder, dryRun);
}

BuildPrune::Result BuildPrune::prune(const OpenFolder& folder, const fs::path& shown, bool dryRun) {
    Result result;
    if (folder.entry("layers")) {
        result.removed.emplace_back("layers");
    }
    OpenFolder out = folder.child("out");
    if (out && out.entry("renders")) {
        result.removed.emplace_back("out/renders");
    }
    std::vector<std::string> names = out ? out.names() : std::vector<std::string>{};
    // The order is by character, so zoom-10.png comes before zoom-2.png; removal follows it too.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (name.starts_with("zoom-") && name.ends_with(".png")) {
            result.removed.push_back("out/" + name);
        }
    }
    // The spelled-out return type keeps this a reference; plain deduction would try to return an
    // OpenFolder by value.
    auto parentOf = [&](const std::string& name) -> const OpenFolder& {
        return name.starts_with("out/") ? out : folder;
    };
    // "out/zoom-1.png" loses its first four characters and becomes "zoom-1.png", while "layers"
    // passes unchanged.
    auto leafOf = [](const std::string& name) { return name.starts_with("out/") ? name.substr(4) : name; };
    for (const std::string& name : result.removed) {
        result.bytes += sizeAt(parentOf(name), leafOf(name));
    }
    if (!dryRun) {
        for (const std::string& name : result.removed) {
            if (int error = parentOf(name).removeTree(leafOf(name)); error != 0) {
                throw StoreError::io("Cannot remove " + (shown / name).string() + StoreError::errnoSuffix(error));
            }
        }
    }
    return result;
}

std::int64_t BuildPrune::size(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return 0;
    }
    // A plain file is answered from lstat alone, without opening its parent.
    if (S_ISREG(info.st_mode)) {
        return static_cast<std::int64_t>(info.st_size);
    }
    OpenFolder parent(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!S_ISDIR(info.st_mode) || !parent) {
        return 0;
    }
    return sizeAt(parent, path.filename().string());
}

} // namespace korvanta
