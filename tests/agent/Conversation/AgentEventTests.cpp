/*
 * Pins the value behaviour of the conversation types: when a turn counts as interrupted, how token
 * counts add up, and when two events are equal.
 */
#include <gtest/gtest.h>

#include <limits>

#include "agent/Conversation/AgentEvent.hpp"

using namespace korvanta::agent;

TEST(AgentEventTests, WasInterrupted) {
    struct Case {
        std::optional<std::string> terminalReason;
        bool expected;
    };
    // The reason is matched whole and with its case, so text that merely contains "interrupted"
    // does not count, and neither does a missing or empty reason.
    const Case cases[] = {
        {"aborted_streaming", true}, {"aborted", true},         {"interrupted", true},
        {"Interrupted", false},      {"user interrupted", false}, {"interrupted_by_user", false},
        {std::nullopt, false},       {"", false},
    };
    for (const auto& c : cases) {
        // The result is marked as an error in each case, which shows that the reason alone
        // decides.
        TurnResult result{"error_during_execution", true};
        result.terminalReason = c.terminalReason;
        EXPECT_EQ(result.wasInterrupted(), c.expected) << c.terminalReason.value_or("(none)");
    }
}

TEST(AgentEventTests, TokenSum) {
    TokenUsage a{1, 2, 3, 4, 10};
    TokenUsage b{5, 0, 0, 1, 6};
    EXPECT_EQ(a + b, (TokenUsage{6, 2, 3, 5, 16}));
    TokenUsage huge{std::numeric_limits<std::int64_t>::max(), 0, 0, 0, 0};
    // The sum stops at the largest value, since plain signed addition would overflow here, which
    // is undefined in C++.
    EXPECT_EQ((huge + huge).input, std::numeric_limits<std::int64_t>::max());
}

TEST(AgentEventTests, EventsCompareByCaseAndPayload) {
    PermissionRequest request{"r1", "Bash", JSONValue(JSONValue::Object{{"command", "ls"}}), std::nullopt,
                              std::nullopt, "tu1"};
    PermissionRequest other = request;
    // One optional field differs, which is enough to make the events unequal.
    other.toolUseID = "tu2";
    EXPECT_NE(AgentEvent::permission(request), AgentEvent::permission(other));
    EXPECT_EQ(AgentEvent::permission(request), AgentEvent::permission(request));
    // Both carry the text "r1", so only the kind of event can tell them apart.
    EXPECT_NE(AgentEvent::requestResolved("r1"), AgentEvent::notice("r1"));
    EXPECT_NE(AgentEvent::blockStart(0, AgentEvent::BlockKind::text()),
              AgentEvent::blockStart(0, AgentEvent::BlockKind::other()));
    EXPECT_EQ(AgentEvent::blockStart(1, AgentEvent::BlockKind::toolUse("t", "Bash")),
              AgentEvent::blockStart(1, AgentEvent::BlockKind::toolUse("t", "Bash")));
    EXPECT_NE(AgentEvent::taskEnded("a", TaskOutcome::completed, std::nullopt),
              AgentEvent::taskEnded("a", TaskOutcome::stopped, std::nullopt));
    EXPECT_NE(AgentEvent::notice("n"), AgentEvent::notice("n", std::string("d")));
}
