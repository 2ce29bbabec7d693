#pragma once

#include <optional>
#include <string>

namespace korvanta::app {

// The design-skill text a chat's system prompt is built from: the skill's display name and its
// rendered prompt text. Equal when both are equal.
struct PromptText {
    std::string skill;
    std::string text;
    bool operator==(const PromptText&) const = default;
};

// A loaded design skill; `fallback` says why the adaptive skill stands in for the chosen one.
struct LoadedSkill {
    PromptText prompt;
    std::optional<std::string> fallback = std::nullopt;
};

} // namespace korvanta::app
