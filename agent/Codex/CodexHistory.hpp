#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/Conversation/AgentMessage.hpp"
#include "agent/Conversation/SessionSummary.hpp"
#include "core/Base/StateCoding.hpp"

namespace korvanta::agent {

// Turns the results of Codex thread queries into agent-neutral records.
class CodexHistory {
public:
    CodexHistory() = delete;

    struct Page {
        std::vector<SessionSummary> summaries;
        std::optional<std::string> next;
    };
    // The summaries of a "thread/list" result's threads, in order, and the next page's cursor.
    static Page summaries(const nlohmann::json& result);
    // The messages of a "thread/read" result's turns, in order.
    static std::vector<AgentMessage> messages(const nlohmann::json& result);
    // The messages of a list of turns (a thread's "turns", or "thread/turns/list" pages), in order.
    static std::vector<AgentMessage> turnMessages(const nlohmann::json& turns);
    // Seconds since 1970 from a number or a numeric string; only finite values above 0 that a
    // date can hold give a date. `value` may be null (absent).
    static std::optional<Date> date(const nlohmann::json* value);

private:
    static std::optional<std::string> title(const nlohmann::json& thread);
};

} // namespace korvanta::agent
