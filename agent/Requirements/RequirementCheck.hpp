#pragma once

#include <optional>
#include <string>
#include <string_view>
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

// A state's name in the views and in reports: "checking", "ready", "notice" or "missing".
constexpr std::string_view rawValue(RequirementCheck::State state) {
    switch (state) {
    case RequirementCheck::State::checking:
        return "checking";
    case RequirementCheck::State::ready:
        return "ready";
    case RequirementCheck::State::notice:
        return "notice";
    case RequirementCheck::State::missing:
        return "missing";
    }
    return "checking";
}

} // namespace korvanta::agent
