#include "core/Skill/SkillRecord.hpp"

#include "core/Skill/SkillText.hpp"

namespace korvanta {

namespace {

constexpr std::string_view filePrefix = "file:";

} // namespace

std::string SkillRecord::styleName(const DesignSkill& skill) {
    if (skill.kind() == DesignSkill::Kind::file) {
        return std::string(filePrefix) + skill.fileURL().string();
    }
    return *SkillText::styleName(skill);
}

std::optional<DesignSkill> SkillRecord::skill() const {
    if (style.starts_with(filePrefix)) {
        return DesignSkill::file(style.substr(filePrefix.size()));
    }
    return SkillText::skill(style);
}

std::string SkillRecord::encoded() const {
    nlohmann::json value = {
        {"command", command},
        {"installed", StateCoding::formatDate(installed)},
        {"style", style},
        {"version", version},
    };
    std::string text = StateCoding::encode(value);
    // The record ends with its closing brace, without a line feed.
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

std::optional<SkillRecord> SkillRecord::decode(std::string_view bytes) {
    nlohmann::json value;
    try {
        value = StateCoding::parse(bytes);
    } catch (...) {
        return std::nullopt;
    }
    if (!value.is_object()) {
        return std::nullopt;
    }
    for (const char* key : {"command", "installed", "style", "version"}) {
        auto found = value.find(key);
        if (found == value.end() || !found->is_string()) {
            return std::nullopt;
        }
    }
    auto installed = StateCoding::parseDate(value["installed"].get<std::string>());
    if (!installed) {
        return std::nullopt;
    }
    return SkillRecord{value["version"].get<std::string>(), value["style"].get<std::string>(),
                       value["command"].get<std::string>(), *installed};
}

} // namespace korvanta
