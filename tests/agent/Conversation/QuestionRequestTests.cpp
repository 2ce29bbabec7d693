#include <gtest/gtest.h>

#include "agent/Conversation/QuestionRequest.hpp"

using korvanta::agent::JSONValue;
using korvanta::agent::QuestionRequest;
using Answer = QuestionRequest::Answer;

namespace {

std::optional<QuestionRequest> parse(const char* json) {
    return QuestionRequest::parse("r1", "tu1", JSONValue(nlohmann::json::parse(json)));
}

} // namespace

TEST(QuestionRequestTests, ParsesQuestionsInOrder) {
    const char* json = R"({"questions":[
        {"question":"Which style?","header":"Style","multiSelect":true,
         "options":[{"label":"Flat","description":"No depth"},{"label":"Glass","description":3}]},
        {"question":"Background?","header":5,"multiSelect":"true","options":null},
        {"question":"Name?","options":"free","multiSelect":1}
    ],"extra":"kept"})";
    auto request = parse(json);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->requestID, "r1");
    EXPECT_EQ(request->toolUseID, "tu1");
    EXPECT_EQ(request->input, JSONValue(nlohmann::json::parse(json)));
    std::vector<QuestionRequest::Question> expected = {
        {"Which style?", "Style", {{"Flat", "No depth"}, {"Glass", ""}}, true, true},
        {"Background?", "", {}, false, true},
        {"Name?", "", {}, false, true},
    };
    EXPECT_EQ(request->questions, expected);
}

TEST(QuestionRequestTests, RefusesInvalidQuestionSets) {
    const char* cases[] = {
        R"({})",
        R"({"questions":{}})",
        R"({"questions":[]})",
        R"(["questions"])",
        R"("questions")",
        R"({"questions":[{"question":"ok"},{"question":""}]})",
        R"({"questions":[{"question":3}]})",
        R"({"questions":["Which?"]})",
        R"({"questions":[{"question":"ok","options":[{"description":"no label"}]}]})",
        R"({"questions":[{"question":"ok","options":[{"label":""}]}]})",
        R"({"questions":[{"question":"ok","options":[{"label":"A"},"B"]}]})",
        R"({"questions":[{"question":"ok","options":[{"label":1}]}]})",
    };
    for (const char* json : cases) {
        EXPECT_FALSE(parse(json)) << json;
    }
}

TEST(QuestionRequestTests, AnswersDisplayAndStayInOrder) {
    EXPECT_EQ(Answer::list({"Flat", "Glass"}).display(), "Flat, Glass");
    EXPECT_EQ(Answer::list({}).display(), "");
    EXPECT_EQ(Answer::text("My own, words").display(), "My own, words");
    EXPECT_NE(Answer::text("A"), Answer::list({"A"}));
    EXPECT_NE(Answer::list({"A", "B"}), Answer::list({"B", "A"}));

    auto request = parse(R"({"questions":[{"question":"First"},{"question":"Second"},{"question":"Third"}]})");
    ASSERT_TRUE(request);
    std::vector<Answer> answers = {Answer::text("one"), Answer::list({"two", "2"}), Answer::text("three")};
    std::vector<std::string> paired;
    for (std::size_t i = 0; i < request->questions.size(); ++i) {
        paired.push_back(request->questions[i].question + "=" + answers[i].display());
    }
    EXPECT_EQ(paired, (std::vector<std::string>{"First=one", "Second=two, 2", "Third=three"}));
}
