#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/Conversation/AgentBlock.hpp"
#include "agent/Conversation/AgentMessage.hpp"

namespace korvanta::agent {

// The message content Claude Code writes into its stream and its transcripts: a string or an
// array of typed content blocks. Turns it into blocks and recognises the two kinds of user text
// that are not typed prompts (the interruption notice and a recorded slash command).
class ClaudeMessage {
public:
    static constexpr std::string_view interruption = AgentMessage::interruption;

    // The blocks of one message's content; `content` may be null (absent).
    static std::vector<AgentBlock> blocks(const nlohmann::json* content);
    // The trimmed text, or "/cmd args" for a recorded slash command; absent for other markup.
    static std::optional<std::string> displayPrompt(std::string_view text);
    // True when the text begins with "[Request interrupted by user".
    static bool isInterruption(std::string_view text);
    // The trimmed text between <name> and </name>; absent without both.
    static std::optional<std::string> tag(std::string_view name, std::string_view text);

private:
    static std::string resultText(const nlohmann::json* content);
};

} // namespace korvanta::agent
