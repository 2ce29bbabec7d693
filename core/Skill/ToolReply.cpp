#include "core/Skill/ToolReply.hpp"

#include <vector>

#include <nlohmann/json.hpp>

#include "core/Skill/SkillState.hpp"

namespace korvanta {

namespace {

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

struct InstallEntry {
    std::optional<std::string> harness;
    bool written = false;
};

std::optional<InstallEntry> installEntry(const nlohmann::json& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    auto written = object.find("written");
    if (written == object.end() || !written->is_boolean()) {
        return std::nullopt;
    }
    InstallEntry entry;
    entry.written = written->get<bool>();
    if (const auto* harness = member(object, "harness")) {
        if (!harness->is_string()) {
            return std::nullopt;
        }
        entry.harness = harness->get<std::string>();
    }
    return entry;
}

std::string harnessName(const std::optional<std::string>& harness) {
    if (!harness || *harness == "claude") {
        return "Claude Code";
    }
    if (*harness == "codex") {
        return "Codex";
    }
    return *harness;
}

} // namespace

std::optional<std::string> ToolReply::skillText(std::string_view output) {
    nlohmann::json reply = nlohmann::json::parse(output, nullptr, false);
    if (reply.is_discarded() || !reply.is_object()) {
        return std::nullopt;
    }
    auto text = reply.find("text");
    if (text == reply.end() || !text->is_string()) {
        return std::nullopt;
    }
    return text->get<std::string>();
}

std::optional<std::string> ToolReply::installSummary(std::string_view output) {
    nlohmann::json reply = nlohmann::json::parse(output, nullptr, false);
    auto top = installEntry(reply);
    if (!top) {
        return std::nullopt;
    }
    std::vector<InstallEntry> entries;
    if (const auto* skills = member(reply, "skills")) {
        if (!skills->is_array()) {
            return std::nullopt;
        }
        for (const auto& item : *skills) {
            auto entry = installEntry(item);
            if (!entry) {
                return std::nullopt;
            }
            entries.push_back(*entry);
        }
    } else {
        entries.push_back(*top);
    }
    std::vector<std::string> written, unchanged;
    for (const auto& entry : entries) {
        (entry.written ? written : unchanged).push_back(harnessName(entry.harness));
    }
    if (written.empty()) {
        if (unchanged.empty()) {
            return std::nullopt;
        }
        return "Up to date for " + SkillState::listed(unchanged) + ".";
    }
    std::string summary = "Installed for " + SkillState::listed(written) + ".";
    if (!unchanged.empty()) {
        summary += " " + SkillState::listed(unchanged) + " was up to date.";
    }
    return summary;
}

} // namespace korvanta
