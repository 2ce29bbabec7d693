#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/Conversation/QuestionRequest.hpp"

namespace korvanta {

// How a scenario answers the cards an agent raises: a permission rule, command rules matched
// against the request's text (longest match first) and a question rule. The rules come from the
// scenario's top level and from its "answers" steps; a member of the wrong type is ignored.
class DriveRules {
public:
    // A permission card's answer when no command rule matches. "allow" only for the scripted mock
    // agent: a real agent's cards stay open unless the scenario says otherwise.
    explicit DriveRules(std::string permissionDefault = "leave") : permissions_(std::move(permissionDefault)) {}

    // Takes the "permissions", "commands" and "questions" members of a scenario or of a step.
    void apply(const nlohmann::json& rules);
    // The rules as the "rules" line shows them: permissions, commands (match to answer), questions.
    nlohmann::json described() const;

    // The answer to a permission request whose text is `asked`: "allow", "always" or "deny", or
    // any other text, which leaves the card open.
    std::string permissionAnswer(const std::string& asked) const;
    static bool answers(const std::string& permissionAnswer);

    // The answer to a question card; nothing leaves it open.
    struct QuestionReply {
        bool declined = false;
        std::vector<agent::QuestionRequest::Answer> answers; // one per question unless declined
        bool operator==(const QuestionReply&) const = default;
    };
    std::optional<QuestionReply> questionAnswer(const agent::QuestionRequest& request) const;
    // The JSON form of a reply: "declined", or one string per question (lists joined by ", ").
    static nlohmann::json answerText(const QuestionReply& reply);
    // What the "card" line shows as asked for a question card.
    static nlohmann::json asked(const agent::QuestionRequest& request);

    const std::string& permissionRule() const { return permissions_; }
    const std::vector<std::pair<std::string, std::string>>& commandRules() const { return commands_; }
    const nlohmann::json& questionRule() const { return questions_; }

private:
    std::string permissions_;
    std::vector<std::pair<std::string, std::string>> commands_;
    nlohmann::json questions_ = "first";
};

} // namespace korvanta
