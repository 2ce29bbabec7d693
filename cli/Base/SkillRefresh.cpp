/*
 * Walks through the known agents and asks SkillText to refresh the skill in each one's folder,
 * handing it the executable and the search path.
 */
#include "cli/Base/SkillRefresh.hpp"

#include "core/Base/CurrentProcess.hpp"
#include "core/Skill/SkillHarness.hpp"
#include "core/Skill/SkillText.hpp"

namespace korvanta::cli {

void SkillRefresh::run(Invocation& invocation, const std::filesystem::path& executable) {
    auto searchPath = nonEmptyValue(invocation.environment, "PATH");
    for (const auto& harness : SkillHarness::defaults(invocation.environment)) {
        const auto skillsDir = harness.defaultSkillsDir(invocation.environment);
        // An agent without a skills folder has nothing to refresh and is passed over without a
        // warning.
        if (!skillsDir) {
            continue;
        }
        try {
            SkillText::refreshIfOlder(executable, searchPath, *skillsDir, harness);
        } catch (const std::exception& error) {
            // Catching inside the loop lets the remaining agents have their turn after one fails.
            invocation.output.warning("the " + std::string(harness.displayName()) +
                                      " design skill was not refreshed: " + error.what());
        }
    }
}

void SkillRefresh::run(Invocation& invocation) {
    // When the path of the running executable cannot be found, the refresh is left out silently.
    if (auto executable = CurrentProcess::executableURL()) {
        run(invocation, *executable);
    }
}

} // namespace korvanta::cli
