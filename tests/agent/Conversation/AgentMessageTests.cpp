#include <gtest/gtest.h>

#include "agent/Conversation/AgentMessage.hpp"

using korvanta::agent::AgentBlock;
using korvanta::agent::AgentMessage;
using Role = AgentMessage::Role;

namespace {

AgentMessage user(std::vector<AgentBlock> blocks) { return AgentMessage{"u1", Role::user, std::move(blocks)}; }

} // namespace

TEST(AgentMessageTests, Prompt) {
    struct Case {
        const char* name;
        AgentMessage message;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"assistant", AgentMessage{"a", Role::assistant, {AgentBlock::text("hi")}}, std::nullopt},
        {"tool use and thinking only",
         user({AgentBlock::toolUse("t", "Bash", {}), AgentBlock::thinking()}),
         std::nullopt},
        {"two texts", user({AgentBlock::text("a"), AgentBlock::text("b")}), "a\nb"},
        {"text and tool result", user({AgentBlock::text("a"), AgentBlock::toolResult("t", "out", false)}),
         std::nullopt},
        {"one image", user({AgentBlock::image()}), "[Image]"},
        {"two images and text", user({AgentBlock::image(), AgentBlock::text("hello"), AgentBlock::image()}),
         "hello\n[2 images]"},
        {"placeholder already there", user({AgentBlock::text("see [Image #1]"), AgentBlock::image()}),
         "see [Image #1]"},
        {"a seven-digit number is no placeholder", user({AgentBlock::text("[Image #1234567]"), AgentBlock::image()}),
         "[Image #1234567]\n[Image]"},
        {"empty text", user({AgentBlock::text("")}), ""},
        {"nothing", user({}), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.message.prompt(), c.expected) << c.name;
    }
}

TEST(AgentMessageTests, RolesAndEquality) {
    EXPECT_EQ(AgentMessage::roleFromRawValue("user"), Role::user);
    EXPECT_EQ(AgentMessage::roleFromRawValue("assistant"), Role::assistant);
    EXPECT_FALSE(AgentMessage::roleFromRawValue("User"));
    EXPECT_EQ(AgentMessage::rawValue(Role::assistant), "assistant");

    AgentMessage a{"u", Role::assistant, {AgentBlock::text("x")}, std::nullopt, "m1"};
    AgentMessage b = a;
    EXPECT_EQ(a, b);
    b.messageID.reset();
    EXPECT_NE(a, b);
    AgentMessage c = a;
    c.blocks = {AgentBlock::toolUse("t", "Bash", korvanta::agent::JSONValue(1))};
    AgentMessage d = a;
    d.blocks = {AgentBlock::toolUse("t", "Bash", korvanta::agent::JSONValue(1.0))};
    EXPECT_NE(c, d);
}
