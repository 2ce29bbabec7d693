/*
 * Checks how a drive answers permission cards and questions without a person. Most tests build a
 * DriveRules, feed it JSON through apply, then read the outcome back through permissionAnswer,
 * questionAnswer or described. The helpers build questions with fixed wording, wrap them in a
 * request and flatten the reply to JSON, so that one table can compare picks, a refusal and a card
 * left open. Later apply calls work on the state left by earlier ones, so their order within a
 * test matters.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Drive/DriveRules.hpp"

using namespace korvanta;
using agent::QuestionRequest;

namespace {

QuestionRequest::Question question(std::vector<std::string> labels, bool multi) {
    QuestionRequest::Question q;
    q.question = "Which look?";
    q.header = "Look";
    for (auto& label : labels) {
        q.options.push_back({label, ""});
    }
    q.multiSelect = multi;
    return q;
}

QuestionRequest request(std::vector<QuestionRequest::Question> questions) {
    QuestionRequest r;
    r.requestID = "q1";
    r.questions = std::move(questions);
    return r;
}

// An empty reply becomes the text "leave", which lets the tables expect an open card in the same
// way as an answered one.
nlohmann::json answerOf(const DriveRules& rules, const QuestionRequest& r) {
    auto reply = rules.questionAnswer(r);
    return reply ? DriveRules::answerText(*reply) : nlohmann::json("leave");
}

} // namespace

TEST(DriveRules, LongestCommandMatchWinsAndMatchingIsCaseSensitive) {
    DriveRules rules("allow");
    // "rm -rf build" fits both "rm" and "rm -rf"; the longer rule decides, so the card is left
    // open although the shorter one says deny.
    rules.apply(nlohmann::json::parse(R"({"commands": {"rm": "deny", "rm -rf": "leave", "odd": 4}})"));
    struct Case {
        const char* asked;
        const char* answer;
    };
    const Case cases[] = {
        {"rm -rf build", "leave"},
        {"rm x", "deny"},
        {"ls", "allow"},
        {"echo odd", "allow"}, // a rule whose answer is not a text is dropped
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rules.permissionAnswer(c.asked), c.answer) << c.asked;
    }
    // "leave" is the outcome that gives the card no answer, so answers is false for it.
    EXPECT_FALSE(DriveRules::answers("leave"));
    EXPECT_TRUE(DriveRules::answers("always"));

    DriveRules upper("allow");
    upper.apply(nlohmann::json::parse(R"({"commands": {"RM": "deny"}})"));
    EXPECT_EQ(upper.permissionAnswer("rm x"), "allow");
    EXPECT_EQ(upper.permissionAnswer("RM x"), "deny");
}

TEST(DriveRules, MembersOfTheWrongTypeLeaveTheRulesAsTheyWere) {
    DriveRules rules("allow");
    rules.apply(nlohmann::json::parse(R"({"permissions": "deny", "commands": {"git": "allow"}, "questions": "leave"})"));
    // A number and an array are the wrong types here, so the earlier values survive. The missing
    // "questions" member also keeps its "leave".
    rules.apply(nlohmann::json::parse(R"({"permissions": 1, "commands": ["x"]})"));
    EXPECT_EQ(rules.described(), nlohmann::json::parse(
                                     R"({"permissions": "deny", "commands": {"git": "allow"}, "questions": "leave"})"));
    // An object of the right type replaces the command rules instead of merging with them: the
    // empty one removes "git".
    rules.apply(nlohmann::json::parse(R"({"commands": {}, "questions": null})"));
    EXPECT_TRUE(rules.commandRules().empty());
    // null behaves as "first"
    EXPECT_EQ(answerOf(rules, request({question({"A", "B"}, false)})), nlohmann::json({"A"}));
    // an unknown permission rule leaves the cards open
    rules.apply(nlohmann::json::parse(R"({"permissions": "ask"})"));
    EXPECT_FALSE(DriveRules::answers(rules.permissionAnswer("ls")));
}

TEST(DriveRules, WithoutRulesARealAgentsCardsStayOpenAndTheMockAgentsAreAllowed) {
    // The constructor's argument is the answer when no rule applies; without one it is "leave".
    EXPECT_EQ(DriveRules().permissionAnswer("rm -rf /"), "leave");
    EXPECT_EQ(DriveRules("allow").permissionAnswer("ls"), "allow");
    EXPECT_EQ(DriveRules().described().at("questions"), "first");
}

TEST(DriveRules, QuestionAnswersFollowTheRule) {
    const auto single = question({"Light mode", "Dark mode"}, false);
    const auto multi = question({"Red", "Green", "Blue"}, true);
    const auto emptySingle = question({}, false);
    const auto emptyMulti = question({}, true);
    struct Case {
        const char* rule;
        std::vector<QuestionRequest::Question> questions;
        // A braced list becomes a JSON array with one text per question, while a bare text stands
        // for a declined or open request.
        nlohmann::json answer;
    };
    // A label rule looks for its text inside the labels, ignoring case: "gre" finds "Green".
    // Without a hit the first option is taken, and without options the rule's own text is the
    // answer. A pick applies to multiple choice, where 2.9 counts as 2, 1e300 stops at the three
    // options and -5 still gives one; a single choice keeps its first option.
    const Case cases[] = {
        {R"("first")", {single, multi}, {"Light mode", "Red"}},
        {R"("decline")", {single}, "declined"},
        {R"("leave")", {single}, "leave"},
        {R"("whatever")", {single}, {"Light mode"}},
        {R"(42)", {multi}, {"Red"}},
        {R"({"label": "dark"})", {single}, {"Dark mode"}},
        {R"({"label": "DARK"})", {multi}, {"Red"}},
        {R"({"label": "gre"})", {multi}, {"Green"}},
        {R"({"label": "dark"})", {question({"Blue", "Green"}, false)}, {"Blue"}},
        {R"({"label": "dark"})", {emptySingle, emptyMulti}, {"dark", "dark"}},
        {R"({"pick": 2})", {multi, single}, {"Red, Green", "Light mode"}},
        {R"({"pick": 2.9})", {multi}, {"Red, Green"}},
        {R"({"pick": 1e300})", {multi}, {"Red, Green, Blue"}},
        {R"({"pick": -5})", {multi}, {"Red"}},
        {R"({"pick": "2"})", {multi}, {"Red"}},
        {R"({"pick": 2})", {emptyMulti}, {"Your call."}},
        {R"("first")", {emptySingle, emptyMulti}, {"Your call.", "Your call."}},
    };
    for (const Case& c : cases) {
        DriveRules rules;
        rules.apply({{"questions", nlohmann::json::parse(c.rule)}});
        EXPECT_EQ(answerOf(rules, request(c.questions)), c.answer) << c.rule;
    }
}

// The flattened text looks the same for a list of one and a plain text, so this test inspects the
// reply's own types.
TEST(DriveRules, AMultipleChoiceAnswerWithoutOptionsIsAList) {
    DriveRules rules;
    auto reply = rules.questionAnswer(request({question({}, true), question({}, false)}));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->answers.size(), 2u);
    ASSERT_TRUE(reply->answers[0].listValue());
    EXPECT_EQ(*reply->answers[0].listValue(), std::vector<std::string>{"Your call."});
    ASSERT_TRUE(reply->answers[1].textValue());
    EXPECT_EQ(*reply->answers[1].textValue(), "Your call.");
}

TEST(DriveRules, AskedListsEachQuestionWithItsLabels) {
    // The request's ID is not part of the result, and each option shrinks to its label.
    auto asked = DriveRules::asked(request({question({"A", "B"}, true)}));
    EXPECT_EQ(asked, nlohmann::json::parse(
                         R"([{"question": "Which look?", "header": "Look", "options": ["A", "B"], "multiSelect": true}])"));
}
