#pragma once

#include <filesystem>

#include "core/Base/Environment.hpp"

namespace korvanta::app {

// A located agent executable with the login environment every process of that agent runs in.
// The environment may hold secrets: it is passed to children, never printed or logged.
struct CLIInstall {
    std::filesystem::path executable;
    Environment environment;

    bool operator==(const CLIInstall&) const = default;
};

} // namespace korvanta::app
