#pragma once

#include <optional>

#include "agent/Conversation/PermissionRequest.hpp"

namespace korvanta::app {

// A tool call waiting for the user's permission, and the answer once given.
struct PermissionCard {
    // `withdrawn`: the agent cancelled the request, or the turn ended before the user answered.
    enum class Answer { allowed, alwaysAllowed, denied, withdrawn };

    agent::PermissionRequest request;
    // Absent while the card is open.
    std::optional<Answer> answer = std::nullopt;

    bool operator==(const PermissionCard&) const = default;
};

} // namespace korvanta::app
