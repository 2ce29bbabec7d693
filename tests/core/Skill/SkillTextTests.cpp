/*
 * Checks SkillText::shellQuoted against a table of plain and special strings.
 */
#include <gtest/gtest.h>

#include "core/Skill/SkillText.hpp"

using korvanta::SkillText;

TEST(SkillTextTests, ShellQuoted) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // An identifier made of letters, digits and hyphens needs no quotes. Two single quotes alone
    // become an opening quote, '\'' twice and a closing quote, which gives ''\'''\'''.
    const Case cases[] = {
        {"/usr/local/bin/korvanta", "/usr/local/bin/korvanta"},
        {"A-z_0.9+@%:,=", "A-z_0.9+@%:,="},
        {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", "3F2504E0-4F89-11D3-9A0C-0305E82C3301"},
        {"", "''"},
        {"/Users/a b/korvanta", "'/Users/a b/korvanta'"},
        {"it's", "'it'\\''s'"},
        {"x; touch pwned", "'x; touch pwned'"},
        {"$(id)", "'$(id)'"},
        {"caf\xC3\xA9", "'caf\xC3\xA9'"},
        {"~", "'~'"},
        {"''", "''\\'''\\'''"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SkillText::shellQuoted(c.text), c.expected) << c.text;
    }
}
