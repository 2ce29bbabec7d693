#pragma once

#include <filesystem>

#include "cli/Base/Invocation.hpp"

namespace korvanta::cli {

// Brings an older installed design skill up to date for each agent served, when the agents
// reach the given executable by its bare name. Problems become warnings; nothing is thrown.
class SkillRefresh {
public:
    static void run(Invocation& invocation, const std::filesystem::path& executable);
    // The same for the running executable.
    static void run(Invocation& invocation);
};

} // namespace korvanta::cli
