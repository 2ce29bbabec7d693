#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/Conversation/Harness.hpp"
#include "agent/Permissions/PermissionMode.hpp"
#include "app/Chat/ModelChoices.hpp"
#include "app/Options/OptionChip.hpp"
#include "core/Skill/DesignSkill.hpp"

namespace korvanta::app {

// The chips of the popover's Agent, Model, Permissions and Style sections, from the chat's
// current choices. Chips are identified by the agent's raw value, the model id, the mode's raw
// value and the skill's id.
class ChoiceChips {
public:
    ChoiceChips() = delete;

    static constexpr const char* lockedHelp = "A chat keeps its agent. Start a new chat to switch.";
    static constexpr const char* customTitle = "Custom skill";
    static constexpr const char* customHelp = "Opens the skills folder. A Markdown file there shows up here as a style.";

    // Claude Code, then Codex; in a locked chat the other agent's chip is disabled with its help.
    static std::vector<OptionChip> agents(agent::Harness current, bool locked);
    // One chip per option; on for the chosen model, else the reported one.
    static std::vector<OptionChip> models(const std::vector<ModelChoices::ModelOption>& options,
                                          const std::optional<std::string>& checked,
                                          const std::optional<std::string>& reported);
    // Auto, Standard, Manual with their descriptions as help.
    static std::vector<OptionChip> modes(agent::PermissionMode current);
    // Adaptive, the built-in styles, the user's files, None: titled by short name, helped by the
    // full name and a line that describes it.
    static std::vector<OptionChip> styles(const std::vector<DesignSkill>& skills, const DesignSkill& active);
    // The chip title of a skill: a style's short name, else its name.
    static std::string title(const DesignSkill& skill);
    // The one line that describes a skill.
    static std::string detail(const DesignSkill& skill);
};

} // namespace korvanta::app
