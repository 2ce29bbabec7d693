/*
 * Checks that the skill text is taken from a JSON reply only when the reply is a whole object
 * whose text is a string.
 */
#include "core/Skill/ToolReply.hpp"

#include <gtest/gtest.h>

namespace korvanta {
namespace {

TEST(ToolReply, SkillTextNeedsItsText) {
    struct Case {
        std::string output;
        std::optional<std::string> text;
    };
    // An empty string is still a text and differs from no answer, which null, a number, a missing
    // key, an array or cut-off JSON gives.
    for (const auto& c : std::vector<Case>{
             {"{\"text\":\"Design with care.\\n\"}\n", "Design with care.\n"},
             {R"({"text":"","skill":"adaptive"})", ""},
             {R"({"text":null})", std::nullopt},
             {R"({"text":3})", std::nullopt},
             {R"({"txt":"x"})", std::nullopt},
             {R"(["text"])", std::nullopt},
             {"{\"text\":\"cut", std::nullopt},
             {"", std::nullopt},
         }) {
        EXPECT_EQ(ToolReply::skillText(c.output), c.text) << c.output;
    }
}

} // namespace
} // namespace korvanta
