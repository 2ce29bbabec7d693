// Feeds arbitrary bytes to the readers of message content, tool inputs and user prompts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent/Conversation/AgentMessage.hpp"
#include "agent/Conversation/AgentReference.hpp"
#include "agent/Claude/ClaudeMessage.hpp"
#include "agent/Conversation/JSONValue.hpp"
#include "agent/Conversation/MessageImage.hpp"
#include "agent/Conversation/QuestionRequest.hpp"

using namespace korvanta::agent;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto split = AgentReference::split(text);
    (void)split;
    for (const auto& placeholder : MessageImage::placeholders(text)) {
        if (placeholder.location + placeholder.length > text.size() || placeholder.number < 1 ||
            placeholder.number > MessageImage::maxNumber) {
            __builtin_trap();
        }
    }
    (void)ClaudeMessage::displayPrompt(text);

    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) {
        return 0;
    }
    JSONValue value(json);
    if (JSONValue(value.any()) != value) {
        __builtin_trap();
    }
    (void)value.rendered(true);
    (void)value.preferredString();
    (void)value.settingDestination("session");
    (void)QuestionRequest::parse("r", std::nullopt, value);
    AgentMessage message{"u", AgentMessage::Role::user, ClaudeMessage::blocks(&json)};
    (void)message.prompt();
    if (const auto* content = json.is_object() && json.contains("content") ? &json["content"] : nullptr) {
        (void)ClaudeMessage::blocks(content);
    }
    return 0;
}
