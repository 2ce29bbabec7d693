#pragma once

#include <cstdint>

namespace korvanta::agent {

// Token counts of a turn.
struct TokenUsage {
    std::int64_t input = 0;
    std::int64_t cachedInput = 0;
    std::int64_t output = 0;
    std::int64_t reasoningOutput = 0;
    std::int64_t total = 0;

    // Field by field; a sum beyond the 64-bit range stops at its limit.
    friend TokenUsage operator+(const TokenUsage& a, const TokenUsage& b);
    bool operator==(const TokenUsage&) const = default;
};

} // namespace korvanta::agent
