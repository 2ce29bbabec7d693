#pragma once

#include <functional>
#include <optional>

#include "app/Chat/SkillPrompt.hpp"
#include "core/Skill/DesignSkill.hpp"
#include "core/Skill/SkillSource.hpp"

namespace korvanta::app {

class KorvantaTools;

// The design skill as a chat takes it: the chosen skill's text from the tools runner, named
// for the chat's system prompt. What a hub's loadSkill and cachedSkill are made of.
class ChatSkill {
public:
    static LoadedSkill loaded(const SkillSource::Loaded& loaded);
    // Loads the skill `choice` names now (blocking on a cache miss).
    static std::function<LoadedSkill()> loader(KorvantaTools& tools, std::function<DesignSkill()> choice);
    // The skill `choice` names when the runner holds it already.
    static std::function<std::optional<LoadedSkill>()> cache(KorvantaTools& tools, std::function<DesignSkill()> choice);
};

} // namespace korvanta::app
