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
    // The agent's skills folder: <home>/.claude/skills, or <Codex home>/skills.
    std::filesystem::path defaultSkillsDir(const Environment& environment) const;
    // The text this agent's SKILL.md holds for a rendered skill text.
    std::string skillText(std::string_view text) const;

    // The agents to serve: Claude Code, then Codex when its home folder exists and its skills
    // folder is not Claude Code's.
    static std::vector<SkillHarness> defaults(const Environment& environment);
    // True when both skills folders resolve to the same skill folder.
    static bool isClaudeFolder(const std::filesystem::path& skillsDir, const std::filesystem::path& claudeSkillsDir);

    // Codex's home: CODEX_HOME trimmed (a leading "~" expanded) when not empty, else <home>/.codex.
    static std::filesystem::path codexHome(const Environment& environment);

    friend bool operator==(const SkillHarness&, const SkillHarness&) = default;

private:
    Case value_;
};

} // namespace korvanta
