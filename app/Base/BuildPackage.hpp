#pragma once

#include <filesystem>
#include <optional>

#include "core/Build/BuildEntry.hpp"

namespace korvanta::app {

// Which of a build's files the desktop may be asked to open. The package path comes from the
// build's record, which the command-line tool writes on an agent's behalf: it is opened only when
// it resolves (links followed) to a folder whose name ends in ".icon" inside the build's own
// folder. Anything else is only ever shown in the file manager.
class BuildPackage {
public:
    // The resolved package folder, or nothing when the build has none that may be opened.
    static std::optional<std::filesystem::path> openable(const BuildEntry& build);
};

} // namespace korvanta::app
