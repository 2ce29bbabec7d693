#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/Requirements/ClaudeProbe.hpp"
#include "agent/Requirements/CodexProbe.hpp"
#include "agent/Requirements/SearchPaths.hpp"
#include "core/Base/Environment.hpp"

namespace korvanta::agent {

// The small commands that tell what the agent tools are and whether they are signed in. Each
// blocks for up to its time-out (plus the grace the spawn primitive gives a child it ends): call
// them off the GUI thread. They never throw; what they print is parsed, never logged or kept.
class RequirementProbes {
public:
    static constexpr double timeout = 10;

    struct Output {
        std::int32_t status = 0;
        std::string stdout_;
        std::string stderr_;
    };

    // Runs a command with exactly the environment, no standard input and the home folder as working
    // folder. Nothing when it cannot start, ends by a signal or outlives its time-out.
    static std::optional<Output> run(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                                     const Environment& environment, double limit = timeout);

    // Claude Code as located (nothing: not installed), with the environment it was located in:
    // its version, and its sign-in when the version can report it; `paths` tell where it stands.
    static ClaudeProbe claude(const std::optional<std::filesystem::path>& executable, const Environment& environment,
                              double limit = timeout, const SearchPaths& paths = {});
    // Codex as located (nothing: not installed), with the environment it was located in: its
    // version and sign-in; without one, whether npm and brew are on the environment's search path.
    static CodexProbe codex(const std::optional<std::filesystem::path>& executable, const Environment& environment,
                            double limit = timeout, const SearchPaths& paths = {});
};

} // namespace korvanta::agent
