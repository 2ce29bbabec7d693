#include "core/Skill/SkillHarness.hpp"

#include <system_error>

#include "core/Base/CurrentProcess.hpp"
#include "core/Base/UserFolders.hpp"
#include "core/Skill/SkillText.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

// The skill folder inside a skills folder, resolved: the real "korvanta" folder when it exists,
// else the real skills folder with "korvanta" appended; nothing when neither exists.
std::optional<fs::path> resolvedSkillFolder(const fs::path& skillsDir) {
    if (auto resolved = CurrentProcess::realPath(skillsDir / SkillText::skillName)) {
        return resolved;
    }
    if (auto resolved = CurrentProcess::realPath(skillsDir)) {
        return *resolved / SkillText::skillName;
    }
    return std::nullopt;
}

} // namespace

const std::vector<SkillHarness>& SkillHarness::allCases() {
    static const std::vector<SkillHarness> cases{Case::claude, Case::codex};
    return cases;
}

std::optional<SkillHarness> SkillHarness::fromRawValue(std::string_view raw) {
    if (raw == "claude") {
        return SkillHarness(Case::claude);
    }
    if (raw == "codex") {
        return SkillHarness(Case::codex);
    }
    return std::nullopt;
}

const std::string& SkillHarness::codexNote() {
    static const std::string note =
        "## Codex\n"
        "\n"
        "This skill was written for Claude Code. In Codex:\n"
        "\n"
        "- Run every `korvanta` command outside the sandbox, asking for escalated permissions when\n"
        "  you need them. It renders over the network, and with Codex as the image model it writes\n"
        "  to `~/.codex`; the sandbox blocks both, sometimes without an error.\n"
        "- Run each `korvanta` command on its own, with nothing chained before or after it.\n"
        "- `run_in_background`, the Bash timeout and Monitor, here and in build.md, are Claude\n"
        "  Code's. Give each `korvanta generate` and `korvanta build` a timeout of at least\n"
        "  600000 ms and wait for it to finish. Start several renders together when you can run\n"
        "  commands side by side, else one after another.\n"
        "- To look at an image, use `view_image` with its absolute path. Never `open` a file or\n"
        "  launch an app.\n"
        "- Where the skill says `AskUserQuestion` and you have no tool by that name, ask in plain\n"
        "  text: the options as a numbered list, then wait for the reply.";
    return note;
}

std::string_view SkillHarness::rawValue() const { return value_ == Case::claude ? "claude" : "codex"; }

std::string_view SkillHarness::displayName() const { return value_ == Case::claude ? "Claude Code" : "Codex"; }

std::optional<fs::path> SkillHarness::defaultSkillsDir(const Environment& environment) const {
    const fs::path folder = value_ == Case::claude ? claudeConfigDir(environment) : codexHome(environment);
    if (folder.is_relative()) {
        return std::nullopt;
    }
    return folder / "skills";
}

std::string SkillHarness::unplacedReason(const Environment& environment) const {
    if (defaultSkillsDir(environment)) {
        return {};
    }
    const std::string variable = value_ == Case::claude ? "CLAUDE_CONFIG_DIR" : "CODEX_HOME";
    const std::string value = nonEmptyValue(environment, variable).value_or("");
    std::string reason = variable + " (\"" + value + "\") is not an absolute path: " + std::string(displayName()) +
                         " reads it from each folder it starts in";
    if (value.starts_with("~")) {
        reason += ", taking the leading \"~\" for a folder named \"~\" (a shell puts the home folder in its place "
                  "only outside quotes)";
    }
    return reason + ", so the design skill has no one folder to go to. Set " + variable +
           " to an absolute path, or leave it unset.";
}

std::string SkillHarness::skillText(std::string_view text) const {
    if (value_ == Case::codex) {
        return SkillText::compose(text, {codexNote()});
    }
    return std::string(text);
}

std::vector<SkillHarness> SkillHarness::defaults(const Environment& environment) {
    const fs::path home = codexHome(environment);
    std::error_code error;
    // A relative home lies in each folder Codex starts in: Codex is served, and told it has no
    // one place (unplacedReason).
    if (home.is_relative()) {
        return {Case::claude, Case::codex};
    }
    if (!fs::is_directory(home, error)) {
        return {Case::claude};
    }
    const auto codexFolder = resolvedSkillFolder(home / "skills");
    const auto claudeSkills = SkillHarness(Case::claude).defaultSkillsDir(environment);
    const auto claudeFolder = claudeSkills ? resolvedSkillFolder(*claudeSkills) : std::nullopt;
    if (!codexFolder || !claudeFolder) {
        return {Case::claude, Case::codex};
    }
    if (*codexFolder == *claudeFolder) {
        return {Case::claude};
    }
    return {Case::claude, Case::codex};
}

bool SkillHarness::isClaudeFolder(const fs::path& skillsDir, const fs::path& claudeSkillsDir) {
    const auto a = resolvedSkillFolder(skillsDir);
    const auto b = resolvedSkillFolder(claudeSkillsDir);
    return a && b && *a == *b;
}

fs::path SkillHarness::codexHome(const Environment& environment) {
    // Codex takes the value as a path as it stands: nothing trimmed, no "~" put in the home
    // folder's place, a relative one from the folder it starts in.
    if (auto value = nonEmptyValue(environment, "CODEX_HOME")) {
        return fs::path(*value);
    }
    return UserFolders::home(environment) / ".codex";
}

fs::path SkillHarness::claudeConfigDir(const Environment& environment, const fs::path& home) {
    // Claude Code takes the value as a path as it stands, like Codex.
    if (auto value = nonEmptyValue(environment, "CLAUDE_CONFIG_DIR")) {
        return fs::path(*value);
    }
    return home / ".claude";
}

fs::path SkillHarness::claudeConfigDir(const Environment& environment) {
    return claudeConfigDir(environment, UserFolders::home(environment));
}

} // namespace korvanta
