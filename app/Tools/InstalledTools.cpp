/*
 * Derives from `onPath` how the tool is reached: by its bare name, or by the full path of the copy
 * in use.
 */
#include "app/Tools/InstalledTools.hpp"

#include <filesystem>

#include "core/Skill/SkillText.hpp"

namespace korvanta::app {

std::optional<std::string> InstalledTools::directoryOffPath() const {
    if (onPath) {
        return std::nullopt;
    }
    return std::filesystem::path(copy.path).parent_path().string();
}

std::string InstalledTools::command() const { return onPath ? std::string(SkillText::commandName) : copy.path; }

} // namespace korvanta::app
