/*
 * Converts the tools runner's skill results to the chat's form, keeping the fallback reason. The
 * closures ask `choice` on every call, so a changed choice takes effect without making them anew.
 */
#include "app/Tools/ChatSkill.hpp"

#include "app/Tools/KorvantaTools.hpp"

namespace korvanta::app {

LoadedSkill ChatSkill::loaded(const SkillSource::Loaded& loaded) {
    return LoadedSkill{PromptText{loaded.prompt.skill.name(), loaded.prompt.text}, loaded.fallback};
}

std::function<LoadedSkill()> ChatSkill::loader(KorvantaTools& tools, std::function<DesignSkill()> choice) {
    // `tools` is held by reference and must outlive the returned function.
    return [&tools, choice = std::move(choice)] { return loaded(tools.loadSkill(choice())); };
}

std::function<std::optional<LoadedSkill>()> ChatSkill::cache(KorvantaTools& tools, std::function<DesignSkill()> choice) {
    return [&tools, choice = std::move(choice)]() -> std::optional<LoadedSkill> {
        if (auto hit = tools.cached(choice())) {
            return loaded(*hit);
        }
        return std::nullopt;
    };
}

} // namespace korvanta::app
