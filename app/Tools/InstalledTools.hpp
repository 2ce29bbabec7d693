#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/Skill/KorvantaVersion.hpp"
#include "core/Skill/ToolCopy.hpp"

namespace korvanta::app {

// The korvanta tool the application found for the user, and the version it reports.
struct InstalledTools {
    // The copy in use: the first on PATH, or the standalone link when none is on PATH.
    ToolCopy copy;
    KorvantaVersion version;
    // The other copies on PATH, in PATH order; empty when the standalone link is in use.
    std::vector<ToolCopy> shadowed;
    // The copy in use was found on PATH.
    bool onPath = false;

    // The folder of the copy in use when it is not on PATH (links not resolved); nothing otherwise.
    std::optional<std::string> directoryOffPath() const;
    // How agents and skill texts call the tool: "korvanta" when it is on PATH, else its path.
    std::string command() const;

    friend bool operator==(const InstalledTools&, const InstalledTools&) = default;
};

} // namespace korvanta::app
