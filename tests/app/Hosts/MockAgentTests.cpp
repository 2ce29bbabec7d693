/*
 * Pins down the mock agent: which command lines turn it on, and the fixed transcript rows and
 * background tasks it supplies. The rows include tool calls, one of them still running, a turn
 * footer, a user reply and an unanswered question, so their ids and order matter here.
 */
#include "app/Hosts/MockAgent.hpp"

#include <gtest/gtest.h>

namespace korvanta::app {
namespace {

TEST(MockAgent, OnlyTheFirstAgentOptionCounts) {
    struct Case {
        QStringList arguments;
        bool enabled;
    };
    // The value must be exactly "mock" in the argument after --agent. A first --agent with another
    // value decides the matter, so "codex" followed by a second --agent mock stays off, and so
    // does the joined form --agent=mock.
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

TEST(MockAgent, CannedRowsAndTasks) {
    auto rows = MockAgent::rows();
    ASSERT_EQ(rows.size(), 9u);
    std::vector<std::string> running;
    std::vector<std::string> tools;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        // Ids follow the position, from r0 to r8, so a row put in the middle shifts the later ones
        // and the expected lists below.
        EXPECT_EQ(rows[index].id(), "r" + std::to_string(index));
        if (const auto* tool = rows[index].kind.as<ToolCall>()) {
            tools.push_back(rows[index].id());
            EXPECT_EQ(tool->name, "Bash");
            EXPECT_FALSE(tool->result);
            if (tool->state == ToolCall::State::running) {
                running.push_back(rows[index].id());
            }
        }
    }
    EXPECT_EQ(tools, (std::vector<std::string>{"r1", "r2", "r4", "r5"}));
    EXPECT_EQ(running, std::vector<std::string>{"r5"});
    ASSERT_NE(rows[6].kind.as<TurnFooter>(), nullptr);
    EXPECT_EQ(rows[6].kind.as<TurnFooter>()->text(), "1 min 34 s \u00b7 $0.42");
    const auto* reply = rows[7].kind.as<AgentRow::Kind::User>();
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->references, std::vector<std::string>{"Counter with + \u00d7 a"});
    const auto* question = rows[8].kind.as<QuestionCard>();
    ASSERT_NE(question, nullptr);
    EXPECT_FALSE(question->answer);
    EXPECT_EQ(question->request.requestID, "mock-question");
    ASSERT_EQ(question->request.questions.size(), 2u);
    EXPECT_FALSE(question->request.questions[0].multiSelect);
    EXPECT_TRUE(question->request.questions[1].multiSelect);
    EXPECT_EQ(question->request.questions[1].options.size(), 3u);

    Date now = std::chrono::system_clock::now();
    auto tasks = MockAgent::tasks(now);
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].id(), "t1");
    // Exact equality works because the start times are counted back from the given now: 136 s is 2
    // min 16 s, and 72 s is 1 min 12 s.
    EXPECT_EQ(now - tasks[0].started, std::chrono::seconds(136));
    EXPECT_EQ(now - tasks[1].started, std::chrono::seconds(72));
    EXPECT_EQ(tasks[1].activity, "Running Write the prompt file");
    EXPECT_FALSE(tasks[0].outcome || tasks[1].outcome);
}

} // namespace
} // namespace korvanta::app
