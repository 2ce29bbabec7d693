#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Base/Environment.hpp"

namespace korvanta {

// The coding agents that take the design skill: Claude Code and Codex.
class SkillHarness {
public:
    enum class Case { claude, codex };

    constexpr SkillHarness(Case value) : value_(value) {}

    static const std::vector<SkillHarness>& allCases();
    // "claude" or "codex", else nothing.
    static std::optional<SkillHarness> fromRawValue(std::string_view raw);

    // The note appended to Codex's SKILL.md.
    static const std::string& codexNote();

    Case value() const { return value_; }
    // "claude", "codex"
    std::string_view rawValue() const;
    // "Claude Code", "Codex"
    std::string_view displayName() const;
    // The skills folder the agent reads in that environment: <Claude Code's configuration
    // folder>/skills, or <Codex home>/skills. Nothing while that folder is relative: the agent
    // takes such a folder from the folder it starts in, so each project would have its own and
    // the skill has no one place (see `unplacedReason`).
    std::optional<std::filesystem::path> defaultSkillsDir(const Environment& environment) const;
    // Why this agent has no skills folder in that environment, in words for the user.
    std::string unplacedReason(const Environment& environment) const;
    // The text this agent's SKILL.md holds for a rendered skill text.
    std::string skillText(std::string_view text) const;

    // The agents to serve: Claude Code, then Codex when its home folder exists (or is relative,
    // when it has no one place and says so) and its skills folder is not Claude Code's.
    static std::vector<SkillHarness> defaults(const Environment& environment);
    // True when both skills folders resolve to the same skill folder.
    static bool isClaudeFolder(const std::filesystem::path& skillsDir, const std::filesystem::path& claudeSkillsDir);

    // The agents' own folders, read as the agents read their variables (Codex 0.177, Claude Code
    // 2.1.351): the value as it stands when set and not empty, nothing trimmed and no "~" made
    // the home folder (a "~/x" quoted in a shell profile reaches them so), else the folder in
    // the home folder. A relative value stays relative: the agent takes it from the folder it
    // starts in.
    //
    // Codex's home: CODEX_HOME, else <home>/.codex (Codex refuses to start where it does not exist).
    static std::filesystem::path codexHome(const Environment& environment);
    // Claude Code's configuration folder, where it keeps its skills, transcripts and sign-in:
    // CLAUDE_CONFIG_DIR, else <home>/.claude (Claude Code makes it when it is missing).
    static std::filesystem::path claudeConfigDir(const Environment& environment, const std::filesystem::path& home);
    // The same with the environment's home folder (UserFolders::home).
    static std::filesystem::path claudeConfigDir(const Environment& environment);

    friend bool operator==(const SkillHarness&, const SkillHarness&) = default;

private:
    Case value_;
};

} // namespace korvanta
