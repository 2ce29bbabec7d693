#pragma once

#include <optional>
#include <string>

#include "agent/Conversation/JSONValue.hpp"

namespace korvanta::agent {

// A tool call waiting for allow or deny.
struct PermissionRequest {
    std::string requestID;
    std::string toolName;
    JSONValue input;
    std::optional<std::string> description = std::nullopt;
    std::optional<JSONValue> suggestions = std::nullopt;
    std::optional<std::string> toolUseID = std::nullopt;
    // The request would grant more than its tool name and input show (a Codex file change that
    // also asks for write access to a whole folder, say): it goes to the user in every mode,
    // never to an automatic allow.
    bool alwaysAsk = false;

    bool operator==(const PermissionRequest&) const = default;
};

} // namespace korvanta::agent
