#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/Base/StateCoding.hpp"
#include "core/Skill/DesignSkill.hpp"

namespace korvanta {

// What an installation of the design skill wrote, kept as .install.json in the skill folder.
struct SkillRecord {
    // The library version that wrote the installation.
    std::string version;
    // The installed skill in record form: "adaptive", "none", a slug, or "file:" + path.
    std::string style;
    // The tool command the installed text names, before shell quoting.
    std::string command;
    // When the record was last written.
    Date installed;

    friend bool operator==(const SkillRecord&, const SkillRecord&) = default;

    static std::string styleName(const DesignSkill& skill);
    // The skill the record form names; nothing for any other text. A file is not looked at.
    std::optional<DesignSkill> skill() const;

    // The record's JSON text (state coding).
    std::string encoded() const;
    // Reads a record; nothing unless all four keys are there with the right types.
    static std::optional<SkillRecord> decode(std::string_view bytes);
};

} // namespace korvanta
