#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "agent/Conversation/QuestionRequest.hpp"

namespace korvanta::app {

// A question the agent asked the user, and the answer once given.
struct QuestionCard {
    struct Answer {
        // One answer per question, in question order.
        struct Answered {
            std::vector<agent::QuestionRequest::Answer> answers;
            bool operator==(const Answered&) const = default;
        };
        struct Declined {
            bool operator==(const Declined&) const = default;
        };
        // The agent cancelled the question, or the turn ended before the user answered.
        struct Withdrawn {
            bool operator==(const Withdrawn&) const = default;
        };

        std::variant<Answered, Declined, Withdrawn> value;

        static Answer answered(std::vector<agent::QuestionRequest::Answer> answers) {
            return {Answered{std::move(answers)}};
        }
        static Answer declined() { return {Declined{}}; }
        static Answer withdrawn() { return {Withdrawn{}}; }

        template <class T>
        const T* as() const {
            return std::get_if<T>(&value);
        }

        bool operator==(const Answer&) const = default;
    };

    agent::QuestionRequest request;
    // Absent while the card is open.
    std::optional<Answer> answer = std::nullopt;

    bool operator==(const QuestionCard&) const = default;
};

} // namespace korvanta::app
