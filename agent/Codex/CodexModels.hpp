#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/Codex/CodexModel.hpp"

namespace korvanta::agent {

// The built-in model list and the reading of "model/list" pages.
class CodexModels {
public:
    CodexModels() = delete;

    // Offered until a server's list has ever arrived.
    static const std::vector<CodexModel> fallback;

    struct Page {
        std::vector<CodexModel> models;
        std::optional<std::string> next;
    };
    // The visible models of one "model/list" result, and the cursor of the next page.
    static Page decode(const nlohmann::json& result);
    // A list in the form of a "model/list" result, which `decode` reads back.
    static nlohmann::json encode(const std::vector<CodexModel>& models);
    // The display name of the first model with the id, or the id itself.
    static std::string label(std::string_view id, const std::vector<CodexModel>& models);
};

} // namespace korvanta::agent
