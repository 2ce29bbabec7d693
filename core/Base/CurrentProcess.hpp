#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta {

// Questions about the running process and the paths it works with. No state; never throws.
class CurrentProcess {
public:
    // The running executable with symbolic links resolved, or nothing when the system cannot say.
    // When the path cannot be resolved (the file was replaced or removed since it started), the
    // path the system reported is kept.
    static std::optional<std::filesystem::path> executableURL();

    // The path with every symbolic link and relative component resolved; nothing when that fails
    // (for example when the path does not exist).
    static std::optional<std::filesystem::path> realPath(const std::filesystem::path& path);

    // The first executable regular file (links followed) of that name in the absolute folders of
    // a colon-separated search path, resolved. Nothing for an empty name, a name with "/", no
    // search path, or when the first such file cannot be resolved.
    static std::optional<std::filesystem::path> lookup(std::string_view name,
                                                       const std::optional<std::string>& searchPath);

    // One copy of a program found on a search path.
    struct Found {
        std::string path;     // the search-path folder joined with the name
        std::string resolved; // its real path
        friend bool operator==(const Found&, const Found&) = default;
    };
    // Every executable regular file of that name in the search path's absolute folders, in
    // search order, the first of each real path only.
    static std::vector<Found> lookupAll(std::string_view name, const std::optional<std::string>& searchPath);
};

} // namespace korvanta
