#include <gtest/gtest.h>

#include "app/Drive/DriveReport.hpp"

using namespace korvanta;
using namespace korvanta::app;
using nlohmann::json;

namespace {

agent::QuestionRequest question(bool multiSelect) {
    agent::QuestionRequest request;
    request.requestID = "q1";
    agent::QuestionRequest::Question asked;
    asked.question = "Which look?";
    asked.header = "Look";
    asked.options = {{"Dark mode", ""}, {"Light", ""}};
    asked.multiSelect = multiSelect;
    request.questions = {asked};
    return request;
}

} // namespace

TEST(DriveReport, EachRowKindIsDescribedWithItsOwnMembersAndLongTextsCut) {
    const std::string output301(301, 'o');
    const std::string user301(301, 'u');
    const std::string text401(401, 't');
    ToolCall call{"Bash", "ls", "ls -la", output301, ToolCall::State::done};
    ToolCall running{"Bash", "sleep", "sleep 5", std::nullopt, ToolCall::State::running};
    ToolCall failed{"Bash", "false", "false", "boom", ToolCall::State::failed};
    agent::PermissionRequest asked;
    asked.requestID = "p1";
    asked.toolName = "Bash";
    asked.input = agent::JSONValue(agent::JSONValue::Object{{"command", "rm -rf build"}});
    TurnFooter footer;
    footer.durationMs = 1200;
    footer.cost = 0.5;
    QuestionCard answeredCard{question(true), QuestionCard::Answer::answered({{std::vector<std::string>{"Dark mode", "Light"}}})};

    struct Case {
        AgentRow::Kind kind;
        bool full;
        json expected;
    };
    const Case cases[] = {
        {AgentRow::Kind::user(user301, {"Sun"}), false,
         {{"kind", "user"}, {"text", std::string(300, 'u') + "…"}, {"references", {"Sun"}}}},
        {AgentRow::Kind::user(user301, {}), true, {{"kind", "user"}, {"text", user301}, {"references", json::array()}}},
        {AgentRow::Kind::text(text401, true), false,
         {{"kind", "text"}, {"text", std::string(400, 't') + "…"}, {"streaming", true}}},
        {AgentRow::Kind::tool(call), false,
         {{"kind", "tool"}, {"name", "Bash"}, {"summary", "ls"}, {"input", "ls -la"}, {"result", "ok"},
          {"output", std::string(300, 'o') + "…"}}},
        {AgentRow::Kind::tool(call), true,
         {{"kind", "tool"}, {"name", "Bash"}, {"summary", "ls"}, {"input", "ls -la"}, {"result", "ok"}, {"output", output301}}},
        {AgentRow::Kind::tool(running), false,
         {{"kind", "tool"}, {"name", "Bash"}, {"summary", "sleep"}, {"input", "sleep 5"}, {"result", "running"},
          {"output", nullptr}}},
        {AgentRow::Kind::tool(failed), false,
         {{"kind", "tool"}, {"name", "Bash"}, {"summary", "false"}, {"input", "false"}, {"result", "error"}, {"output", "boom"}}},
        {AgentRow::Kind::permission({asked, std::nullopt}), false,
         {{"kind", "permission"}, {"tool", "Bash"}, {"asked", "rm -rf build"}, {"answer", nullptr}}},
        {AgentRow::Kind::permission({asked, PermissionCard::Answer::alwaysAllowed}), false,
         {{"kind", "permission"}, {"tool", "Bash"}, {"asked", "rm -rf build"}, {"answer", "alwaysAllowed"}}},
        {AgentRow::Kind::question({question(false), std::nullopt}), false,
         {{"kind", "question"},
          {"questions", {{{"question", "Which look?"}, {"header", "Look"}, {"options", {"Dark mode", "Light"}}, {"multiSelect", false}}}},
          {"answer", nullptr}}},
        {AgentRow::Kind::question(answeredCard), false,
         {{"kind", "question"},
          {"questions", {{{"question", "Which look?"}, {"header", "Look"}, {"options", {"Dark mode", "Light"}}, {"multiSelect", true}}}},
          {"answer", {"Dark mode, Light"}}}},
        {AgentRow::Kind::question({question(false), QuestionCard::Answer::withdrawn()}), false,
         {{"kind", "question"},
          {"questions", {{{"question", "Which look?"}, {"header", "Look"}, {"options", {"Dark mode", "Light"}}, {"multiSelect", false}}}},
          {"answer", "withdrawn"}}},
        {AgentRow::Kind::question({question(false), QuestionCard::Answer::declined()}), false,
         {{"kind", "question"},
          {"questions", {{{"question", "Which look?"}, {"header", "Look"}, {"options", {"Dark mode", "Light"}}, {"multiSelect", false}}}},
          {"answer", "declined"}}},
        // A notice's text is never cut; its detail is.
        {AgentRow::Kind::notice(text401, text401), false,
         {{"kind", "notice"}, {"text", text401}, {"detail", std::string(400, 't') + "…"}}},
        {AgentRow::Kind::notice("Stopped", std::nullopt), false, {{"kind", "notice"}, {"text", "Stopped"}, {"detail", nullptr}}},
        {AgentRow::Kind::builds({BuiltPackage{"/p/Sun.icon", "s", "sun", "Warm"}}), false,
         {{"kind", "builds"}, {"packages", {"/p/Sun.icon"}}}},
        {AgentRow::Kind::footer(footer), false,
         {{"kind", "footer"}, {"text", footer.text()}, {"durationMs", 1200}, {"cost", 0.5}, {"tokens", nullptr},
          {"stopped", false}, {"error", nullptr}}},
    };
    int index = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(DriveReport::describe(AgentRow("r" + std::to_string(index), c.kind), c.full, "/p"), c.expected)
            << "case " << index;
        ++index;
    }
}

TEST(DriveReport, StatusNamesFollowTheLookup) {
    EXPECT_EQ(DriveReport::statusName(0), "idle");
    EXPECT_EQ(DriveReport::statusName(1), "locating");
    EXPECT_EQ(DriveReport::statusName(2), "notInstalled");
    EXPECT_EQ(DriveReport::statusName(3), "ready");
}
