#include "core/Build/BuildPrune.hpp"

#include <algorithm>
#include <system_error>

#include <sys/stat.h>

#include "core/Base/StoreError.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

bool existsAt(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

BuildPrune::Result BuildPrune::prune(const fs::path& folder, bool dryRun) {
    Result result;
    if (existsAt(folder / "layers")) {
        result.removed.emplace_back("layers");
    }
    if (existsAt(folder / "out" / "renders")) {
        result.removed.emplace_back("out/renders");
    }
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(folder / "out", error);
    if (!error) {
        for (; it != fs::directory_iterator(); it.increment(error)) {
            if (error) {
                break;
            }
            names.push_back(it->path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (name.starts_with("zoom-") && name.ends_with(".png")) {
            result.removed.push_back("out/" + name);
        }
    }
    for (const std::string& name : result.removed) {
        result.bytes += size(folder / name);
    }
    if (!dryRun) {
        for (const std::string& name : result.removed) {
            const fs::path path = folder / name;
            fs::remove_all(path, error);
            if (error) {
                throw StoreError::io("Cannot remove " + path.string() + ": " + error.message());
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
    if (S_ISREG(info.st_mode)) {
        return static_cast<std::int64_t>(info.st_size);
    }
    if (!S_ISDIR(info.st_mode)) {
        return 0;
    }
    std::int64_t total = 0;
    std::error_code error;
    fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        struct stat entry {};
        if (::lstat(it->path().c_str(), &entry) == 0 && S_ISREG(entry.st_mode)) {
            total += static_cast<std::int64_t>(entry.st_size);
        }
    }
    return total;
}

} // namespace korvanta
