#pragma once

#include <string>
#include <string_view>

namespace korvanta {

// Rendering of the skill texts an agent reads. For now: quoting one word for a POSIX shell.
class SkillText {
public:
    // The text unchanged when it is non-empty and made only of ASCII letters, digits and
    // "/._-+@%:,="; otherwise in single quotes, each single quote inside written as '\''.
    static std::string shellQuoted(std::string_view text);
};

} // namespace korvanta
