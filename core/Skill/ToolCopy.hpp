#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Base/Environment.hpp"
#include "core/Skill/KorvantaVersion.hpp"

namespace korvanta {

// One copy of the korvanta tool found on a search path, and how it was installed.
struct ToolCopy {
    enum class Kind { homebrew, standalone, other };

    // Where the copy was found (search-path folder + name); links not resolved.
    std::string path;
    // The same file with every link resolved.
    std::string resolved;
    Kind kind = Kind::other;

    ToolCopy() = default;
    // The kind follows from the resolved path.
    ToolCopy(std::string path, std::string resolved);

    friend bool operator==(const ToolCopy&, const ToolCopy&) = default;

    // Every executable copy of "korvanta" on the search path, in search order, one per real file.
    static std::vector<ToolCopy> all(const std::optional<std::string>& searchPath);
    // homebrew: a "Cellar" component followed by "korvanta"; standalone: a path ending in
    // share/korvanta/<version>/korvanta; other otherwise.
    static Kind kindOfResolved(std::string_view resolved);

    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindNamed(std::string_view raw);

    // Runs the copy with "version" and reads the last word it prints; nothing when it cannot run,
    // fails, times out or prints no version.
    std::optional<KorvantaVersion> probeVersion(const Environment& environment, double timeout = 10) const;

    nlohmann::json toJSON() const;
    // Throws std::invalid_argument for a value that is not a copy.
    static ToolCopy fromJSON(const nlohmann::json& value);
};

} // namespace korvanta
