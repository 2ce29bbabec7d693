/*
 * Checks how Claude message content becomes display blocks, how a prompt is shown and how an
 * interruption is recognised. Content goes from JSON text through blocksOf into
 * ClaudeMessage::blocks, and the resulting list is compared whole, so order and omissions count as
 * much as values. The tests share no state.
 */
#include <gtest/gtest.h>

#include "agent/Claude/ClaudeMessage.hpp"

using korvanta::agent::AgentBlock;
using korvanta::agent::ClaudeMessage;
using korvanta::agent::JSONValue;

namespace {

std::vector<AgentBlock> blocksOf(const char* json) {
    auto content = nlohmann::json::parse(json);
    return ClaudeMessage::blocks(&content);
}

} // namespace

TEST(ClaudeMessageTests, ContentShapes) {
    // A bare string is one text block, even when empty, while a null pointer, a number or a lone
    // object gives an empty list.
    EXPECT_EQ(blocksOf(R"("")"), std::vector<AgentBlock>{AgentBlock::text("")});
    EXPECT_TRUE(ClaudeMessage::blocks(nullptr).empty());
    EXPECT_TRUE(blocksOf("3").empty());
    EXPECT_TRUE(blocksOf(R"({"type":"text","text":"x"})").empty());
}

TEST(ClaudeMessageTests, ContentBlocks) {
    // Thirteen elements go in and ten blocks come out: the numeric type, the bare string and the
    // top-level document are dropped.
    auto blocks = blocksOf(R"([
        {"type":"text"},
        {"type":5,"text":"skipped"},
        "plain string element",
        {"type":"tool_use","id":"t1","name":"Bash"},
        {"type":"server_tool_use","id":"t2","name":"WebSearch","input":{"query":"q"}},
        {"type":"tool_use","id":7,"input":null},
        {"type":"tool_result","tool_use_id":"t1","is_error":"true",
         "content":[{"type":"text","text":"a"},{"type":"image"},{"type":"tool_reference","tool_name":"T"},
                    {"type":"tool_reference"},{"type":"document"},{"text":"no type"}]},
        {"type":"tool_result","tool_use_id":"t2","is_error":true,"content":"failed"},
        {"type":"tool_result"},
        {"type":"redacted_thinking"},
        {"type":"thinking","thinking":"secret"},
        {"type":"image","source":{}},
        {"type":"document"}
    ])");
    // A missing input becomes an empty object, but an explicit null stays null. A numeric id
    // becomes an empty string, and the string "true" does not set the error flag. Nested results
    // are joined with line feeds; the nested document and the untyped entry add no line.
    std::vector<AgentBlock> expected = {
        AgentBlock::text(""),
        AgentBlock::toolUse("t1", "Bash", JSONValue(JSONValue::Object{})),
        AgentBlock::toolUse("t2", "WebSearch", JSONValue(JSONValue::Object{{"query", "q"}})),
        AgentBlock::toolUse("", "", JSONValue()),
        AgentBlock::toolResult("t1", "a\n[Image]\nLoaded T\nLoaded a tool", false),
        AgentBlock::toolResult("t2", "failed", true),
        AgentBlock::toolResult("", "", false),
        AgentBlock::thinking(),
        AgentBlock::thinking(),
        AgentBlock::image(),
    };
    EXPECT_EQ(blocks, expected);
}

TEST(ClaudeMessageTests, DisplayPrompt) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    // Plain text is trimmed, while an unclosed or upper-case command tag gives no value. Empty
    // text gives an empty string, not nullopt.
    const Case cases[] = {
        {"  \n hello there \n", "hello there"},
        {"<command-name>/x</command-name>\n<command-args>  y z </command-args>", "/x y z"},
        {"<command-message>x</command-message><command-name>/x</command-name><command-args></command-args>", "/x"},
        {"<command-name> /x </command-name>", "/x"},
        {"<local-command-stdout>done</local-command-stdout>", std::nullopt},
        {"<command-name>/x", std::nullopt},
        {"<COMMAND-NAME>/x</COMMAND-NAME>", std::nullopt},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClaudeMessage::displayPrompt(c.text), c.expected) << c.text;
    }
}

TEST(ClaudeMessageTests, Interruption) {
    EXPECT_EQ(ClaudeMessage::interruption, "[Request interrupted by user]");
    EXPECT_TRUE(ClaudeMessage::isInterruption("[Request interrupted by user]"));
    EXPECT_TRUE(ClaudeMessage::isInterruption("[Request interrupted by user for tool use]"));
    // Matching is case-sensitive and starts at the first character, so a leading space is enough
    // to fail.
    EXPECT_FALSE(ClaudeMessage::isInterruption(" [Request interrupted by user]"));
    EXPECT_FALSE(ClaudeMessage::isInterruption("[request interrupted by user]"));
    EXPECT_FALSE(ClaudeMessage::isInterruption("[Request interrupted by use"));
}
