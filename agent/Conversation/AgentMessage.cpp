/*
 * Turns roles to and from their text and rebuilds what a user typed from a message's blocks:
 * prompt() first gathers texts and counts images, then joins them.
 */
#include "agent/Conversation/AgentMessage.hpp"

#include "agent/Conversation/CountText.hpp"
#include "agent/Conversation/MessageImage.hpp"

namespace korvanta::agent {

std::optional<AgentMessage::Role> AgentMessage::roleFromRawValue(std::string_view raw) {
    if (raw == "user") {
        return Role::user;
    }
    if (raw == "assistant") {
        return Role::assistant;
    }
    return std::nullopt;
}

std::string_view AgentMessage::rawValue(Role role) { return role == Role::user ? "user" : "assistant"; }

std::optional<std::string> AgentMessage::prompt() const {
    if (role == Role::assistant) {
        return std::nullopt;
    }
    std::vector<const std::string*> texts;
    std::int64_t images = 0;
    for (const auto& block : blocks) {
        if (const auto* text = block.as<AgentBlock::Text>()) {
            texts.push_back(&text->text);
        } else if (block.as<AgentBlock::Image>() != nullptr) {
            ++images;
        } else if (block.as<AgentBlock::ToolResult>() != nullptr) {
            // One tool result rules out the whole message as a prompt, even when texts stand
            // beside it.
            return std::nullopt;
        }
    }
    if (texts.empty() && images == 0) {
        return std::nullopt;
    }
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            joined += '\n';
        }
        joined += *texts[i];
    }
    // The text "Look" with two images gives "Look", a line feed and "[2 images]"; one image alone
    // gives "[Image]". Placeholders found in the text already stand for the images, so no note is
    // added.
    if (images >= 1 && MessageImage::placeholders(joined).empty()) {
        std::string note = images == 1 ? "[Image]" : "[" + CountText::decimal(images) + " images]";
        if (!texts.empty()) {
            joined += '\n';
        }
        joined += note;
    }
    return joined;
}

} // namespace korvanta::agent
