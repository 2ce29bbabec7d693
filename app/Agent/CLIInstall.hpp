#pragma once

#include <filesystem>

#include "core/Store/Environment.hpp"

namespace korvanta::app {

// A located coding-agent program and the login environment it runs with.
struct CLIInstall {
    std::filesystem::path executable;
    Environment environment;
};

} // namespace korvanta::app
