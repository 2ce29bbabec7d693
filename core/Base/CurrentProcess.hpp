#pragma once

#include <filesystem>
#include <optional>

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
};

} // namespace korvanta
