/*
 * Feeds item JSON to CodexItems and compares the chat messages that come back. A text item gives
 * at most one message, while a tool item gives two: an assistant message with the tool use and a
 * user message with its result. messagesOf parses and converts a literal, and pairOf reduces such
 * a pair to the four values the tool tests compare. The lists of file changes are also checked
 * directly, because a missing list and an empty one mean different things.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent/Codex/CodexItems.hpp"

namespace korvanta::agent {
namespace {

using json = nlohmann::json;
using Role = AgentMessage::Role;

// `changes` stands for a list remembered from earlier and is unset by default. A literal that is
// not valid JSON throws in the parser, so an empty result means that CodexItems turned the item
// down and not that the literal had a typo.
std::vector<AgentMessage> messagesOf(const char* item,
                                     const std::optional<std::vector<CodexItems::Change>>& changes = std::nullopt) {
    return CodexItems::messages(json::parse(item), changes);
}

// The tool name, input, result text and error flag of a tool item's two messages.
struct ToolPair {
    std::string name;
    JSONValue input;
    std::string result;
    bool isError;
};

// Uses EXPECT with an explicit return because a fatal assertion works only in functions returning
// void. On a bad shape the failure is recorded and an empty pair returned, so the caller's own
// comparisons still run.
ToolPair pairOf(const std::vector<AgentMessage>& messages) {
    EXPECT_EQ(messages.size(), 2u);
    if (messages.size() != 2) {
        return {};
    }
    // at(0) throws on a message without blocks, and as() gives null for a block of another kind,
    // which the check below catches.
    const auto* use = messages[0].blocks.at(0).as<AgentBlock::ToolUse>();
    const auto* result = messages[1].blocks.at(0).as<AgentBlock::ToolResult>();
    EXPECT_TRUE(use && result);
    if (!use || !result) {
        return {};
    }
    return {use->name, use->input, result->content, result->isError};
}

// Each item breaks a different condition: no id, a type that is not a string, an id that is not a
// string, a type that produces no message, and an array in place of an object.
TEST(CodexItems, UnreadableItemsYieldNothing) {
    EXPECT_TRUE(messagesOf(R"({"type":"agentMessage","text":"x"})").empty());
    EXPECT_TRUE(messagesOf(R"({"id":"a","type":5})").empty());
    EXPECT_TRUE(messagesOf(R"({"id":7,"type":"agentMessage"})").empty());
    EXPECT_TRUE(messagesOf(R"({"id":"a","type":"reasoning","summary":["x"]})").empty());
    EXPECT_TRUE(messagesOf(R"([1,2])").empty());
}

TEST(CodexItems, AgentAndUserMessages) {
    // A missing text is not an unreadable item: the message still appears, with an empty text
    // block.
    auto agent = messagesOf(R"({"id":"m","type":"agentMessage"})");
    ASSERT_EQ(agent.size(), 1u);
    EXPECT_EQ(agent[0], (AgentMessage{"m", Role::assistant, {AgentBlock::text("")}, std::nullopt, "m"}));

    // Four parts become three blocks in their original order. Both image forms map to the same
    // kind of block and the mention is dropped.
    auto user = messagesOf(R"({"id":"u","type":"userMessage","content":[{"type":"text","text":"hi"},{"type":"localImage","path":"/a.png"},{"type":"mention"},{"type":"image","url":"x"}]})");
    ASSERT_EQ(user.size(), 1u);
    EXPECT_EQ(user[0], (AgentMessage{"u", Role::user, {AgentBlock::text("hi"), AgentBlock::image(), AgentBlock::image()},
                                     std::nullopt, std::nullopt}));

    // Once the mention is dropped nothing is left, and no message is made rather than an empty
    // one. In the last of these three cases a single part that is not an object discards the whole
    // item, although the text before it was readable.
    EXPECT_TRUE(messagesOf(R"({"id":"u","type":"userMessage","content":[{"type":"mention"}]})").empty());
    EXPECT_TRUE(messagesOf(R"({"id":"u","type":"userMessage","content":"hi"})").empty());
    EXPECT_TRUE(messagesOf(R"({"id":"u","type":"userMessage","content":[{"type":"text","text":"a"},"b"]})").empty());
}

TEST(CodexItems, CommandItems) {
    // The shell wrapper is removed from the shown command, and a completed command without output
    // keeps an empty result and no error.
    auto done = messagesOf(R"({"id":"c","type":"commandExecution","command":"/bin/zsh -lc 'ls -la'","status":"completed","aggregatedOutput":""})");
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0], (AgentMessage{"c", Role::assistant,
                                     {AgentBlock::toolUse("c", "Bash", JSONValue::Object{{"command", "ls -la"}})},
                                     std::nullopt, "c"}));
    EXPECT_EQ(done[1], (AgentMessage{"c/result", Role::user, {AgentBlock::toolResult("c", "", false)}, std::nullopt,
                                     std::nullopt}));

    struct Case {
        const char* item;
        const char* result;
        bool isError;
    };
    // Non-empty output wins over any substitute text, so `boom` hides exit code 1. Without it a
    // failure names its exit code if that is a whole number in range: -1.0 gives -1, while 1e300
    // and the string "2" fall back to `Failed`. The error flag follows the status, so partial
    // output of a running command is no error.
    const Case cases[] = {
        {R"({"id":"c","type":"commandExecution","command":"x","status":"failed","exitCode":2})", "Exit code 2", true},
        {R"({"id":"c","type":"commandExecution","command":"x","status":"failed","exitCode":-1.0})", "Exit code -1", true},
        {R"({"id":"c","type":"commandExecution","command":"x","status":"failed","exitCode":1e300})", "Failed", true},
        {R"({"id":"c","type":"commandExecution","command":"x","status":"failed","exitCode":"2"})", "Failed", true},
        {R"({"id":"c","type":"commandExecution","command":"x","status":"failed"})", "Failed", true},
        {R"({"id":"c","type":"commandExecution","command":"x","status":"failed","aggregatedOutput":"boom","exitCode":1})", "boom", true},
        {R"({"id":"c","type":"commandExecution","command":"x","status":"declined"})", "Declined", true},
        {R"({"id":"c","type":"commandExecution","command":"x","status":"declined","aggregatedOutput":"no"})", "no", true},
        {R"({"id":"c","type":"commandExecution","command":"x","status":"inProgress","aggregatedOutput":"part"})", "part", false},
        {R"({"id":"c","type":"commandExecution","command":"x","status":7})", "", false},
    };
    for (const auto& c : cases) {
        ToolPair pair = pairOf(messagesOf(c.item));
        EXPECT_EQ(pair.result, c.result) << c.item;
        EXPECT_EQ(pair.isError, c.isError) << c.item;
    }
    // The command key stays present with an empty string when the item has none.
    EXPECT_EQ(pairOf(messagesOf(R"({"id":"c","type":"commandExecution"})")).input,
              JSONValue(JSONValue::Object{{"command", ""}}));
}

TEST(CodexItems, FileChanges) {
    // A single added file is shown as `Write`. The checks below pin the other side: two additions,
    // a deletion and an empty list all become `Edit`.
    ToolPair write = pairOf(messagesOf(R"({"id":"f","type":"fileChange","changes":[{"path":"/a","kind":{"type":"add"}}]})"));
    EXPECT_EQ(write.name, "Write");
    EXPECT_EQ(write.input, JSONValue(JSONValue::Object{{"file_path", "/a"}}));
    EXPECT_EQ(write.result, "");
    EXPECT_FALSE(write.isError);

    // Several paths share the one file_path value, joined by a comma and a space.
    ToolPair two = pairOf(messagesOf(R"({"id":"f","type":"fileChange","changes":[{"path":"/a","kind":{"type":"add"}},{"path":"/b","kind":{"type":"add"}}]})"));
    EXPECT_EQ(two.name, "Edit");
    EXPECT_EQ(two.input, JSONValue(JSONValue::Object{{"file_path", "/a, /b"}}));

    EXPECT_EQ(pairOf(messagesOf(R"({"id":"f","type":"fileChange","changes":[{"path":"/a","kind":{"type":"delete"}}]})")).name, "Edit");
    EXPECT_EQ(pairOf(messagesOf(R"({"id":"f","type":"fileChange","changes":[]})")).name, "Edit");

    // Without its own changes the remembered list decides; the item's own list wins over it.
    std::vector<CodexItems::Change> remembered = {{"/r", "add"}};
    EXPECT_EQ(pairOf(messagesOf(R"({"id":"f","type":"fileChange","status":"declined"})", remembered)).name, "Write");
    ToolPair declined = pairOf(messagesOf(R"({"id":"f","type":"fileChange","status":"declined"})", remembered));
    EXPECT_EQ(declined.result, "Declined");
    EXPECT_TRUE(declined.isError);
    // The item's change has no kind and so counts as an update, but its path still replaces the
    // remembered `/r`.
    EXPECT_EQ(pairOf(messagesOf(R"({"id":"f","type":"fileChange","changes":[{"path":"/own"}]})", remembered)).input,
              JSONValue(JSONValue::Object{{"file_path", "/own"}}));

    // Only a kind that is an object with a string type is used. A missing kind, a numeric type and
    // a bare string all fall back to `update`, so the third and fourth entries do not count as
    // additions.
    auto list = CodexItems::fileChanges(json::parse(R"({"changes":[{"path":"/a"},{"kind":{"type":"add"}},{"path":"/b","kind":{"type":7}},{"path":"/c","kind":"add"},{"path":"/d","kind":{"type":"add"}}]})"));
    ASSERT_TRUE(list);
    // A change without a path stays in the list (with an empty path) for the approval to see.
    EXPECT_EQ(*list, (std::vector<CodexItems::Change>{
                         {"/a", "update"}, {"", "add"}, {"/b", "update"}, {"/c", "update"}, {"/d", "add"}}));
    // A null move_path equals an absent one, so the second change compares equal to one built
    // without a destination.
    auto moved = CodexItems::fileChanges(json::parse(
        R"({"changes":[{"path":"/p/a","kind":{"type":"update","move_path":"/elsewhere/b"}},{"path":"/p/c","kind":{"type":"update","move_path":null}}]})"));
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, (std::vector<CodexItems::Change>{{"/p/a", "update", "/elsewhere/b"}, {"/p/c", "update"}}));
    // The messages name the files that have a path.
    EXPECT_EQ(pairOf(messagesOf(R"({"id":"f","type":"fileChange","changes":[{"kind":{"type":"add"}},{"path":"/own","kind":{"type":"add"}}]})")).name,
              "Write");
    // An empty array is a valid, empty list. A missing key, a value that is not an array, or one
    // entry that is not an object gives no list at all, even if other entries were readable.
    EXPECT_EQ(CodexItems::fileChanges(json::parse(R"({"changes":[]})")), std::vector<CodexItems::Change>{});
    EXPECT_FALSE(CodexItems::fileChanges(json::parse(R"({})")));
    EXPECT_FALSE(CodexItems::fileChanges(json::parse(R"({"changes":{"path":"/a"}})")));
    EXPECT_FALSE(CodexItems::fileChanges(json::parse(R"({"changes":[{"path":"/a"},"b"]})")));
}

TEST(CodexItems, OtherToolItems) {
    ToolPair read = pairOf(messagesOf(R"({"id":"i","type":"imageView","path":"/x.png"})"));
    EXPECT_EQ(read.name, "Read");
    EXPECT_EQ(read.input, JSONValue(JSONValue::Object{{"file_path", "/x.png"}}));

    ToolPair search = pairOf(messagesOf(R"({"id":"w","type":"webSearch","query":"rockets","status":"declined"})"));
    EXPECT_EQ(search.name, "WebSearch");
    EXPECT_EQ(search.input, JSONValue(JSONValue::Object{{"query", "rockets"}}));
    EXPECT_EQ(search.result, "Declined");
    EXPECT_TRUE(search.isError);
    EXPECT_EQ(pairOf(messagesOf(R"({"id":"w","type":"webSearch","query":"q"})")).result, "");
    // The fallback texts are shared between tool types: a failed image view without a path still
    // reports `Failed`.
    EXPECT_EQ(pairOf(messagesOf(R"({"id":"w","type":"imageView","status":"failed"})")).result, "Failed");

    // The name joins server and tool with double underscores. Text parts are joined with line
    // feeds; the image part is skipped, but the part with a text and no type still counts, giving
    // `a\nb`. Missing arguments become an empty object.
    ToolPair mcp = pairOf(messagesOf(R"({"id":"m","type":"mcpToolCall","server":"s","tool":"t","result":{"content":[{"type":"text","text":"a"},{"type":"image"},{"text":"b"}]}})"));
    EXPECT_EQ(mcp.name, "mcp__s__t");
    EXPECT_EQ(mcp.input, JSONValue(JSONValue::Object{}));
    EXPECT_EQ(mcp.result, "a\nb");
    EXPECT_FALSE(mcp.isError);

    // Arguments pass through unchanged, even as an array. The presence of an error object marks
    // the call as failed despite its empty message and completed status.
    ToolPair mcpError = pairOf(messagesOf(R"({"id":"m","type":"mcpToolCall","server":"s","tool":"t","arguments":[1],"error":{"message":""},"status":"completed"})"));
    EXPECT_EQ(mcpError.input, JSONValue(JSONValue::Array{1}));
    EXPECT_EQ(mcpError.result, "");
    EXPECT_TRUE(mcpError.isError);
    // Unlike commands and web searches, a declined MCP call is not flagged as an error.
    EXPECT_FALSE(pairOf(messagesOf(R"({"id":"m","type":"mcpToolCall","status":"declined"})")).isError);
    EXPECT_TRUE(pairOf(messagesOf(R"({"id":"m","type":"mcpToolCall","status":"failed"})")).isError);
    // With server and tool both empty, only the prefix and separator remain, two underscores each,
    // which makes four in a row.
    EXPECT_EQ(pairOf(messagesOf(R"({"id":"m","type":"mcpToolCall"})")).name, "mcp____");

    struct Case {
        const char* item;
        bool isError;
    };
    // Either signal is enough for an error: `success` being false or the status being failed. A
    // `success` that is not a boolean is ignored.
    const Case dynamic[] = {
        {R"({"id":"d","type":"dynamicToolCall","tool":"T","success":false,"status":"completed"})", true},
        {R"({"id":"d","type":"dynamicToolCall","tool":"T","success":true,"status":"failed"})", true},
        {R"({"id":"d","type":"dynamicToolCall","tool":"T"})", false},
        {R"({"id":"d","type":"dynamicToolCall","tool":"T","success":"no"})", false},
    };
    for (const auto& c : dynamic) {
        EXPECT_EQ(pairOf(messagesOf(c.item)).isError, c.isError) << c.item;
    }
    ToolPair call = pairOf(messagesOf(R"({"id":"d","type":"dynamicToolCall","tool":"T","arguments":{"a":1},"contentItems":[{"type":"inputText","text":"x"},{"type":"inputText","text":"y"}]})"));
    EXPECT_EQ(call.name, "T");
    EXPECT_EQ(call.input, JSONValue(JSONValue::Object{{"a", 1}}));
    EXPECT_EQ(call.result, "x\ny");
}

TEST(CodexItems, ToolUseOfNonToolTypes) {
    // Types that are not tools, known or unknown, yield no tool use, so a caller has to test the
    // result before using it.
    EXPECT_FALSE(CodexItems::toolUse("agentMessage", json::object(), {}));
    EXPECT_FALSE(CodexItems::toolUse("somethingNew", json::object(), {}));
}

} // namespace
} // namespace korvanta::agent
