/*
 * Holds either a message or a cost in one variant: the two factories choose the alternative, and
 * the accessors give null or nullopt when the other one is held.
 */
#pragma once

#include <optional>
#include <variant>

#include "agent/Conversation/AgentMessage.hpp"

namespace korvanta::agent {

// One useful line of a Claude transcript: a visible message, or the session's running cost.
struct TranscriptRecord {
    struct CostTotal {
        double dollars = 0;
        bool operator==(const CostTotal&) const = default;
    };

    std::variant<AgentMessage, CostTotal> value;

    static TranscriptRecord message(AgentMessage message) { return {std::move(message)}; }
    static TranscriptRecord costTotal(double dollars) { return {CostTotal{dollars}}; }

    // The pointer refers into this record, so it is good only while the record lives and keeps its
    // message.
    const AgentMessage* messageValue() const { return std::get_if<AgentMessage>(&value); }
    std::optional<double> costTotalValue() const {
        if (const auto* cost = std::get_if<CostTotal>(&value)) {
            return cost->dollars;
        }
        return std::nullopt;
    }

    bool operator==(const TranscriptRecord&) const = default;
};

} // namespace korvanta::agent
