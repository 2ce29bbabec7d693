#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Skill/DesignSkill.hpp"
#include "core/Skill/SkillHarness.hpp"
#include "core/Skill/SkillRecord.hpp"
#include "core/Skill/SkillSource.hpp"

namespace korvanta {

// Turns the skill texts of the core resource bundle into the Markdown an agent reads, and
// installs the design skill into an agent's skills folder:
//
//   <skills>/korvanta/SKILL.md           the rendered skill text (Codex gets its note appended)
//   <skills>/korvanta/build.md           the rendered build text
//   <skills>/korvanta/styles/<slug>.md   the eight style texts, unrendered
//   <skills>/korvanta/.install.json      the install record
//
// Failures throw StoreError with a finished message.
class SkillText {
public:
    static constexpr std::string_view skillName = "korvanta";
    static constexpr std::string_view commandName = "korvanta";
    static constexpr std::string_view placeholder = "{{KORVANTA_CLI}}";
    static constexpr std::string_view stylesPlaceholder = "{{KORVANTA_STYLES}}";
    static constexpr std::string_view buildPlaceholder = "{{KORVANTA_BUILD}}";
    static constexpr std::string_view resourceBundleName = "KorvantaCore_KorvantaCore.bundle";

    // The eight style slugs, then "adaptive" and "none".
    static const std::vector<std::string>& styleNames();

    // Where the bundle's resources are found: "<name>.<extension>", or a bare name for a folder.
    // The core resource lookup by default; tests point it at a bundle of their own.
    using Lookup = std::optional<std::filesystem::path> (*)(std::string_view name,
                                                             std::optional<std::string_view> extension);
    static Lookup lookup;

    // The base without trailing white space, then each present, non-blank section trimmed, joined
    // by blank lines, ending in one line feed. With no such section, the base unchanged.
    static std::string compose(std::string_view base, const std::vector<std::optional<std::string>>& sections);

    // Fills the command (shell-quoted), the styles folder and the build text (both as they are).
    // Without a build path the bundle's own build text is named, else "build.md".
    static std::string render(std::string_view text, std::string_view cliPath, std::string_view stylesPath,
                              const std::optional<std::string>& buildPath);

    // The text unchanged when it is non-empty and made only of ASCII letters, digits and
    // "/._-+@%:,="; otherwise in single quotes, each single quote inside written as '\''.
    static std::string shellQuoted(std::string_view text);

    static std::string source();
    static std::string designSource();
    static std::string adaptiveSource();
    static std::string buildSource();
    static std::filesystem::path buildFile();
    static std::filesystem::path stylesDirectory();
    static SkillSource::Texts bundledTexts();

    // The text SKILL.md holds for a skill installed in that folder (without the Codex note); with
    // no folder, the text names the bundle's styles folder and build text instead.
    // A skill that would fall back throws StoreError::notFound with the reason.
    static std::string rendered(std::string_view cliPath, const std::optional<std::filesystem::path>& skillsDir,
                                const DesignSkill& skill);

    // "adaptive", "none" or the slug; nothing for a file.
    static std::optional<std::string> styleName(const DesignSkill& skill);
    static std::optional<DesignSkill> skill(std::string_view styleName);

    // "korvanta" when the search path reaches this very executable, the standalone link's path
    // when that leads here, else the executable's path.
    static std::string cliCommand(const std::filesystem::path& executable, const std::optional<std::string>& searchPath,
                                  const std::filesystem::path& standaloneLink);

    // Paths of the installed skill inside an agent's skills folder; nothing is looked at.
    static std::filesystem::path installedURL(const std::filesystem::path& skillsDir);
    static std::filesystem::path installedStylesURL(const std::filesystem::path& skillsDir);
    static std::filesystem::path installedBuildURL(const std::filesystem::path& skillsDir);
    static std::filesystem::path recordURL(const std::filesystem::path& skillsDir);

    // Writes the styles, build.md and SKILL.md where they differ, then the record unless it
    // already says the same. True when a skill file was written.
    static bool install(std::string_view cliPath, const std::filesystem::path& skillsDir, const DesignSkill& skill,
                        const SkillHarness& harness);
    // Re-installs an older installation whose agents reach this tool by its bare name.
    static bool refreshIfOlder(const std::filesystem::path& executable, const std::optional<std::string>& searchPath,
                               const std::filesystem::path& skillsDir, const SkillHarness& harness);
    // The install record, or nothing when it is missing or unreadable.
    static std::optional<SkillRecord> record(const std::filesystem::path& skillsDir);
    static void writeRecord(const SkillRecord& record, const std::filesystem::path& skillsDir);
    // The installed skill, adaptive when there is none.
    static DesignSkill defaultPick(const std::filesystem::path& skillsDir);
};

} // namespace korvanta
