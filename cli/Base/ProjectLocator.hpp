#pragma once

#include <filesystem>
#include <memory>

#include "cli/Base/Invocation.hpp"
#include "cli/Base/OptionSpec.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::cli {

// Which project a command works on: --project DIR, else the nearest folder at or above the
// working folder that holds a project.
class ProjectLocator {
public:
    // The tool waits this long for the project lock: a writer that gives up after a paid render
    // would lose the render.
    static constexpr double lockTimeout = 30;

    static OptionSpec option();

    // The folder named by --project (made absolute against the working folder), else the
    // working folder.
    static std::filesystem::path requested(const Invocation& invocation);
    // The store of the project; when none is found, the store of the requested folder, whose
    // first locking operation reports that there is no project there.
    static std::unique_ptr<ProjectStore> open(const Invocation& invocation);
    // Like open, but throws the store's "no project" failure at once when there is none.
    static std::unique_ptr<ProjectStore> require(const Invocation& invocation);
};

} // namespace korvanta::cli
