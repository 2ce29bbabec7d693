/*
 * Translates between the JSON of a model list and CodexModel values, and looks up display names.
 * Reading is lenient: a malformed entry is dropped or filled with defaults, so one bad entry does
 * not cost the rest of the page.
 */
#include "agent/Codex/CodexModels.hpp"

namespace korvanta::agent {

// The newest models Codex 0.177 lists by itself, its default first.
const std::vector<CodexModel> CodexModels::fallback = {
    {"gpt-6.3-astra", "GPT-6.3-Astra", true},
    {"gpt-6.2-sol", "GPT-6.2-Sol", false},
    {"gpt-6.2-astra", "GPT-6.2-Astra", false},
    {"gpt-6.1-terra", "GPT-6.1 Terra", false},
};

// A result that is no object, or has no "data" array, gives an empty page instead of an error.
CodexModels::Page CodexModels::decode(const nlohmann::json& result) {
    Page page;
    if (!result.is_object()) {
        return page;
    }
    if (auto data = result.find("data"); data != result.end() && data->is_array()) {
        for (const auto& entry : *data) {
            if (!entry.is_object()) {
                continue;
            }
            auto id = entry.find("id");
            if (id == entry.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) {
                continue;
            }
            // Only a boolean true hides a model; a missing or differently typed "hidden" leaves it
            // visible.
            if (auto hidden = entry.find("hidden"); hidden != entry.end() && hidden->is_boolean() && hidden->get<bool>()) {
                continue;
            }
            // The id stands in as display name until a non-empty one is found, so label() has text
            // to show for each decoded model.
            CodexModel model{id->get<std::string>(), id->get<std::string>(), false};
            if (auto name = entry.find("displayName");
                name != entry.end() && name->is_string() && !name->get_ref<const std::string&>().empty()) {
                model.displayName = name->get<std::string>();
            }
            if (auto isDefault = entry.find("isDefault"); isDefault != entry.end() && isDefault->is_boolean()) {
                model.isDefault = isDefault->get<bool>();
            }
            page.models.push_back(std::move(model));
        }
    }
    // An empty cursor counts as none, which ends the paging in CodexModelQuery.
    if (auto next = result.find("nextCursor");
        next != result.end() && next->is_string() && !next->get_ref<const std::string&>().empty()) {
        page.next = next->get<std::string>();
    }
    return page;
}

// Writes no cursor, so decoding the result gives a single last page. An entry with an empty id
// would be dropped on that way back.
nlohmann::json CodexModels::encode(const std::vector<CodexModel>& models) {
    nlohmann::json data = nlohmann::json::array();
    for (const auto& model : models) {
        data.push_back({{"id", model.id}, {"displayName", model.displayName}, {"isDefault", model.isDefault}});
    }
    return {{"data", std::move(data)}};
}

std::string CodexModels::label(std::string_view id, const std::vector<CodexModel>& models) {
    for (const auto& model : models) {
        if (model.id == id) {
            return model.displayName;
        }
    }
    return std::string(id);
}

} // namespace korvanta::agent
