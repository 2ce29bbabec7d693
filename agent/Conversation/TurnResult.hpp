/*
 * Plain record of a finished turn, in which the subtype and the error flag are always present and
 * the other fields may be absent.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "agent/Conversation/TokenUsage.hpp"

namespace korvanta::agent {

// How a turn ended.
struct TurnResult {
    std::string subtype;
    bool isError = false;
    std::optional<std::string> stopReason = std::nullopt;
    std::optional<std::string> terminalReason = std::nullopt;
    std::optional<std::int64_t> durationMs = std::nullopt;
    std::optional<std::int64_t> durationAPIMs = std::nullopt;
    std::optional<double> totalCostUSD = std::nullopt;
    std::optional<std::string> text = std::nullopt;
    std::optional<TokenUsage> tokens = std::nullopt;
    std::optional<std::int64_t> contextTokens = std::nullopt;
    std::optional<std::int64_t> contextWindow = std::nullopt;

    // The terminal reason begins with "aborted" or is exactly "interrupted".
    bool wasInterrupted() const;

    // Compares member by member, so an absent count differs from a count of 0, and the cost must
    // match exactly as a double.
    bool operator==(const TurnResult&) const = default;
};

} // namespace korvanta::agent
