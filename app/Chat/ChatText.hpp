#pragma once

#include <string>
#include <string_view>

#include "agent/Conversation/Harness.hpp"

namespace korvanta::app {

// The small text rules of a chat's rows and captions.
struct ChatText {
    // The agent's name as the chat shows it: "Claude Code" or "Codex".
    static std::string agentName(agent::Harness harness);
    // The text on one line: split at every line break, empty pieces dropped, joined by one space.
    static std::string oneLine(std::string_view text);
    // The last line of the text that is not empty ("" when there is none).
    static std::string lastLine(std::string_view text);
};

} // namespace korvanta::app
