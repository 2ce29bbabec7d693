#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Base/Environment.hpp"
#include "core/Skill/DesignSkill.hpp"
#include "core/Skill/DesignStyle.hpp"
#include "core/Skill/PromptText.hpp"

namespace korvanta {

// The catalogue of design skills: the built-in choices, the user's Markdown skills in a folder,
// the one string a choice is stored as, and the turning of a choice into prompt text.
class SkillSource {
public:
    static constexpr std::string_view storedNone = "none";
    static constexpr std::string_view storedAdaptive = "adaptive";
    static constexpr std::string_view storedStylePrefix = "style:";

    // The skill texts of the resource bundle.
    struct Texts {
        std::string instructions;
        std::string design;
        std::string adaptive;
        std::map<DesignStyle, std::string> styles;
    };

    // What `load` gives: the text used, and why the adaptive text stood in when it did.
    struct Loaded {
        PromptText prompt;
        std::optional<std::string> fallback;
    };

    // The user's skills folder: <support folder>/Skills.
    static std::filesystem::path defaultFolder(const Environment& environment);

    // Nothing for adaptive, "none", "style:<slug>", or the file's absolute path.
    static std::optional<std::string> stored(const DesignSkill& skill);
    // The choice a stored string names; adaptive for anything not recognised, a file that is
    // gone, or a relative path.
    static DesignSkill skill(const std::optional<std::string>& stored);

    // Creates the folder with its parents unless a folder stands there.
    // Throws StoreError::io "Cannot create <path>: <reason>".
    static void createFolder(const std::filesystem::path& folder);

    // The built-in choices, then the folder's Markdown files (".md" in any case, not hidden, not
    // folders) sorted by name: case ignored and digit runs by value, ties by plain comparison.
    static std::vector<DesignSkill> skills(const std::filesystem::path& folder);

    // The text without a leading "---" … "---" block; unchanged when there is none or it is
    // never closed. The rest's line breaks become line feeds.
    static std::string strippingFrontmatter(std::string_view text);

    // The prompt text of a choice; a style without text or an unusable file falls back to the
    // adaptive text and says why. Never throws.
    static Loaded load(const DesignSkill& skill, const Texts& texts, std::string_view cliPath,
                       std::string_view stylesPath, const std::optional<std::string>& buildPath);
};

} // namespace korvanta
