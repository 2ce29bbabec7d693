#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/Requirements/RequirementFix.hpp"

namespace korvanta::agent {

// One requirement's row: its state, the badge's label, a longer explanation and the fixes.
struct RequirementCheck {
    enum class State { checking, ready, notice, missing };

    State state = State::checking;
    std::string label;
    std::optional<std::string> detail;
    std::vector<RequirementFix> fixes;

    friend bool operator==(const RequirementCheck&, const RequirementCheck&) = default;
};

} // namespace korvanta::agent
