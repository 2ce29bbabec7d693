/*
 * Checks over a table of command lines, program name first, when MockAgent::enabledBy turns the
 * mock agent on.
 */
#include "app/Agent/MockAgent.hpp"

#include <gtest/gtest.h>

namespace korvanta::app {
namespace {

TEST(MockAgent, OnlyTheFirstAgentOptionCounts) {
    struct Case {
        QStringList arguments;
        bool enabled;
    };
    // With codex first and mock second the answer is no. The value must match in case, be an
    // argument of its own and not be missing.
    for (const auto& c : std::vector<Case>{
             {{"Korvanta", "--agent", "mock"}, true},
             {{"Korvanta", "--project", "/p", "--agent", "mock", "--background"}, true},
             {{"Korvanta", "--agent", "codex"}, false},
             {{"Korvanta", "--agent"}, false},
             {{"Korvanta", "--agent", "codex", "--agent", "mock"}, false},
             {{"Korvanta", "--agent", "Mock"}, false},
             {{"Korvanta", "--agent=mock"}, false},
             {{"Korvanta"}, false},
         }) {
        EXPECT_EQ(MockAgent::enabledBy(c.arguments), c.enabled) << c.arguments.join(' ').toStdString();
    }
}

} // namespace
} // namespace korvanta::app
