#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/Claude/ClaudeEvent.hpp"
#include "agent/Conversation/MessageImage.hpp"
#include "agent/Conversation/PermissionRequest.hpp"
#include "agent/Conversation/QuestionRequest.hpp"

namespace korvanta::agent {

// Claude Code's stream-json: decoding its output lines and building every line written to it.
// Each builder returns one complete line (compact JSON and a line feed), or nothing when the line
// cannot be written; nothing is then sent, and the caller reports the failed write.
class ClaudeStream {
public:
    // One output line without its line break; never fails (unusable lines are ignored).
    static ClaudeEvent decode(std::string_view line);

    static std::optional<std::string> userMessage(std::string_view text, const std::vector<MessageImage>& images);
    static std::optional<std::string> allow(const PermissionRequest& request, bool always,
                                            const std::optional<std::string>& destination);
    static std::optional<std::string> deny(const PermissionRequest& request, std::string_view message);
    static std::optional<std::string> answer(const QuestionRequest& request,
                                             const std::vector<QuestionRequest::Answer>& answers);
    static std::optional<std::string> decline(const QuestionRequest& request);
    static std::optional<std::string> interrupt(std::string_view requestID);
    static std::optional<std::string> stopTask(std::string_view taskID, std::string_view requestID);
    static std::optional<std::string> refuse(std::string_view requestID, std::string_view subtype);
};

} // namespace korvanta::agent
