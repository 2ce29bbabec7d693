#pragma once

#include <string>
#include <vector>

#include "core/Base/Environment.hpp"
#include "core/Skill/KorvantaVersion.hpp"

namespace korvanta {

// Whether the design skill is installed for each agent served, and whether it matches the tool
// in use. Reads only what the installation wrote; never fails.
struct SkillState {
    struct Agent {
        enum class Status { current, missing, outdated };

        std::string name; // "Claude Code" or "Codex"
        Status status = Status::missing;

        friend bool operator==(const Agent&, const Agent&) = default;
    };

    std::vector<Agent> agents;

    friend bool operator==(const SkillState&, const SkillState&) = default;

    static SkillState read(const KorvantaVersion& version, const Environment& environment);

    // True when every agent is current (also for none).
    bool isCurrent() const;
    // "Installed for Claude Code and Codex.", or "Not installed for … Out of date for …".
    std::string detail() const;

    // Names joined as an English list: "A", "A and B", "A, B, and C".
    static std::string listed(const std::vector<std::string>& names);
};

} // namespace korvanta
