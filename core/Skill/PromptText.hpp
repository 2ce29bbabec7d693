#pragma once

#include <string>

#include "core/Skill/DesignSkill.hpp"

namespace korvanta {

// A skill together with its rendered text, ready for a system prompt.
struct PromptText {
    // The skill whose text this is, after any fall-back.
    DesignSkill skill = DesignSkill::adaptive();
    std::string text;

    friend bool operator==(const PromptText&, const PromptText&) = default;
};

} // namespace korvanta
