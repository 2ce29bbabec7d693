#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/Conversation/AgentMessage.hpp"
#include "agent/Conversation/JSONValue.hpp"

namespace korvanta::agent {

// Turns the thread items of the Codex app server (live or from a stored thread) into chat
// messages: a text item into one message, a tool item into the tool call and its result under
// the tool names both agents share ("Bash", "Read", "Write", "Edit", "WebSearch", "mcp__s__t").
class CodexItems {
public:
    // One change of a file-change item. A change that names no file has an empty path: the
    // messages leave it out, an approval of the item asks about it.
    struct Change {
        std::string path;
        std::string kind;
        // Where an "update" moves the file: the new file is written there, the old removed.
        std::optional<std::string> movePath = std::nullopt;
        bool operator==(const Change&) const = default;
    };

    struct ToolCall {
        std::string name;
        JSONValue input;
        bool operator==(const ToolCall&) const = default;
    };

    struct ToolOutcome {
        std::string text;
        bool isError = false;
        bool operator==(const ToolOutcome&) const = default;
    };

    // All messages of one item, in order. `changes` is a change list remembered for the item
    // from an earlier notification; the item's own "changes" member wins over it.
    static std::vector<AgentMessage> messages(const nlohmann::json& item,
                                              const std::optional<std::vector<Change>>& changes);
    // The tool name and input of a tool item; nothing for a type that is no tool.
    static std::optional<ToolCall> toolUse(std::string_view type, const nlohmann::json& item,
                                           const std::vector<Change>& changes);
    static ToolOutcome toolResult(std::string_view type, const nlohmann::json& item);
    // The item's change list; nothing when "changes" is missing or not an array of objects.
    // Elements without a string path stay in the list with an empty path.
    static std::optional<std::vector<Change>> fileChanges(const nlohmann::json& item);

    static AgentMessage agentMessage(const std::string& id, std::string text);
    static std::optional<AgentMessage> userMessage(const std::string& id, const nlohmann::json& item);
    static AgentMessage toolMessage(const std::string& id, std::string name, JSONValue input);
    static AgentMessage resultMessage(const std::string& id, std::string content, bool isError);
};

} // namespace korvanta::agent
