#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/Chat/Pane/TranscriptSpacing.hpp"

using namespace korvanta;
using namespace korvanta::app;

namespace {

using Kind = AgentRow::Kind;

Kind tool() { return Kind::tool(ToolCall{.name = "Read"}); }
Kind permission(std::optional<PermissionCard::Answer> answer) {
    return Kind::permission(PermissionCard{.request = {}, .answer = answer});
}
Kind question(std::optional<QuestionCard::Answer> answer) {
    return Kind::question(QuestionCard{.request = {}, .answer = answer});
}

} // namespace

TEST(TranscriptSpacing, HiddenRowsAreThoseAboveTheLimit) {
    struct Case {
        int rows;
        int limit;
        int hidden;
    };
    const std::vector<Case> cases{{350, 300, 50}, {350, 600, 0}, {300, 300, 0}, {0, 300, 0}, {5, 0, 5}, {5, -3, 5}};
    for (const auto& c : cases) {
        EXPECT_EQ(TranscriptSpacing::hidden(c.rows, c.limit), c.hidden) << c.rows << " rows, limit " << c.limit;
    }
}

TEST(TranscriptSpacing, CompactRowsStackAndOthersKeepTheirGap) {
    struct Case {
        std::string name;
        std::optional<Kind> previous;
        Kind row;
        double gap;
    };
    const std::vector<Case> cases{
        {"first shown row", std::nullopt, Kind::user("hi"), 0},
        {"first shown tool line", std::nullopt, tool(), 0},
        {"tool after tool", tool(), tool(), 0},
        {"answered card after tool", tool(), permission(PermissionCard::Answer::denied), 0},
        {"tool after answered question", question(QuestionCard::Answer::declined()), tool(), 0},
        {"tool after withdrawn question", question(QuestionCard::Answer::withdrawn()), tool(), 0},
        {"open card after tool", tool(), permission(std::nullopt), 12},
        {"tool after open question", question(std::nullopt), tool(), 12},
        {"tool after text", Kind::text("x", false), tool(), 12},
        {"text after tool", tool(), Kind::text("x", false), 12},
        {"footer after tool", tool(), Kind::footer({}), 6},
        {"footer after text", Kind::text("x", false), Kind::footer({}), 6},
        {"user after footer", Kind::footer({}), Kind::user("next"), 12},
        {"notice after notice", Kind::notice("a"), Kind::notice("b"), 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TranscriptSpacing::gap(c.previous ? &*c.previous : nullptr, c.row), c.gap) << c.name;
    }
}
