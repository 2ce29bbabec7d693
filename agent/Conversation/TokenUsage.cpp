/*
 * Sums usage through one saturating helper, so large counts do not wrap around.
 */
#include "agent/Conversation/TokenUsage.hpp"

#include <limits>

namespace korvanta::agent {

namespace {

std::int64_t add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        // Two numbers overflow only when their signs agree, so the sign of one tells which limit
        // was passed.
        return a > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

} // namespace

TokenUsage operator+(const TokenUsage& a, const TokenUsage& b) {
    return {add(a.input, b.input), add(a.cachedInput, b.cachedInput), add(a.output, b.output),
            add(a.reasoningOutput, b.reasoningOutput), add(a.total, b.total)};
}

} // namespace korvanta::agent
