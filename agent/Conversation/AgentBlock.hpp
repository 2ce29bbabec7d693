#pragma once

#include <string>
#include <variant>

#include "agent/Conversation/JSONValue.hpp"

namespace korvanta::agent {

// One piece of a chat message's content: text, a tool call, a tool's result, or the place of
// a reasoning block or an image whose content is not kept.
struct AgentBlock {
    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    struct ToolUse {
        std::string id;
        std::string name;
        JSONValue input;
        bool operator==(const ToolUse&) const = default;
    };
    struct ToolResult {
        std::string toolUseID;
        std::string content;
        bool isError = false;
        bool operator==(const ToolResult&) const = default;
    };
    struct Thinking {
        bool operator==(const Thinking&) const = default;
    };
    struct Image {
        bool operator==(const Image&) const = default;
    };

    using Case = std::variant<Text, ToolUse, ToolResult, Thinking, Image>;
    Case value;

    static AgentBlock text(std::string text) { return {Text{std::move(text)}}; }
    static AgentBlock toolUse(std::string id, std::string name, JSONValue input) {
        return {ToolUse{std::move(id), std::move(name), std::move(input)}};
    }
    static AgentBlock toolResult(std::string toolUseID, std::string content, bool isError) {
        return {ToolResult{std::move(toolUseID), std::move(content), isError}};
    }
    static AgentBlock thinking() { return {Thinking{}}; }
    static AgentBlock image() { return {Image{}}; }

    template <class T>
    const T* as() const {
        return std::get_if<T>(&value);
    }

    bool operator==(const AgentBlock&) const = default;
};

} // namespace korvanta::agent
