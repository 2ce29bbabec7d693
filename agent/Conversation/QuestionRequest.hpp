#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/Conversation/JSONValue.hpp"

namespace korvanta::agent {

// One or more multiple-choice questions an agent asks through its "AskUserQuestion" tool.
struct QuestionRequest {
    static constexpr std::string_view toolName = "AskUserQuestion";

    struct Option {
        std::string label;
        std::string description;
        bool operator==(const Option&) const = default;
    };

    struct Question {
        std::string question;
        std::string header;
        std::vector<Option> options;
        bool multiSelect = false;
        bool allowsOther = true;
        bool operator==(const Question&) const = default;
    };

    // One answer per question, paired with the questions by position.
    struct Answer {
        std::variant<std::string, std::vector<std::string>> value;

        static Answer text(std::string text) { return {std::move(text)}; }
        static Answer list(std::vector<std::string> items) { return {std::move(items)}; }
        const std::string* textValue() const { return std::get_if<std::string>(&value); }
        const std::vector<std::string>* listValue() const { return std::get_if<std::vector<std::string>>(&value); }

        // The text, or the items joined by ", ".
        std::string display() const;
        bool operator==(const Answer&) const = default;
    };

    std::string requestID;
    std::optional<std::string> toolUseID = std::nullopt;
    std::vector<Question> questions;
    JSONValue input;

    // Parses the tool's input; nothing when it is not a valid question set.
    static std::optional<QuestionRequest> parse(std::string requestID, std::optional<std::string> toolUseID,
                                                JSONValue input);

    bool operator==(const QuestionRequest&) const = default;
};

} // namespace korvanta::agent
