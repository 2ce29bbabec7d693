/*
 * Turns the tool's JSON input into a question set, all or nothing: one question without text or
 * one option without a label makes parse return nothing. Secondary fields are lenient and fall
 * back to an empty string or false. The result keeps the whole input beside the parsed questions.
 */
#include "agent/Conversation/QuestionRequest.hpp"

namespace korvanta::agent {

namespace {

std::string stringOrEmpty(const JSONValue* value) {
    const std::string* text = value != nullptr ? value->stringPointer() : nullptr;
    return text != nullptr ? *text : std::string();
}

std::optional<QuestionRequest::Question> parseQuestion(const JSONValue& element) {
    const JSONValue* text = element["question"];
    if (text == nullptr || text->stringPointer() == nullptr || text->stringPointer()->empty()) {
        return std::nullopt;
    }
    QuestionRequest::Question question;
    question.question = *text->stringPointer();
    // Missing options, or options that are not an array, leave the question without choices but do
    // not refuse it.
    if (const JSONValue* options = element["options"]; options != nullptr && options->array() != nullptr) {
        for (const auto& option : *options->array()) {
            // An option that is not an object has no members, so its label comes back as a null
            // pointer and the whole set is refused.
            const JSONValue* label = option["label"];
            if (label == nullptr || label->stringPointer() == nullptr || label->stringPointer()->empty()) {
                return std::nullopt;
            }
            question.options.push_back({*label->stringPointer(), stringOrEmpty(option["description"])});
        }
    }
    question.header = stringOrEmpty(element["header"]);
    const JSONValue* multiSelect = element["multiSelect"];
    question.multiSelect = multiSelect != nullptr && multiSelect->bool_().value_or(false);
    // Set for each question, whatever the input says.
    question.allowsOther = true;
    return question;
}

} // namespace

std::string QuestionRequest::Answer::display() const {
    if (const auto* text = textValue()) {
        return *text;
    }
    // With no text the variant holds the list, so the pointer can be dereferenced. An empty list
    // gives an empty text.
    const auto& items = *listValue();
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += items[i];
    }
    return out;
}

std::optional<QuestionRequest> QuestionRequest::parse(std::string requestID, std::optional<std::string> toolUseID,
                                                      JSONValue input) {
    const JSONValue* list = input["questions"];
    if (list == nullptr || list->array() == nullptr || list->array()->empty()) {
        return std::nullopt;
    }
    std::vector<Question> questions;
    for (const auto& element : *list->array()) {
        auto question = parseQuestion(element);
        if (!question) {
            return std::nullopt;
        }
        questions.push_back(std::move(*question));
    }
    // The input is moved only here, after the loop, because the list pointer refers into it. The
    // questions hold their own copies of the strings.
    return QuestionRequest{std::move(requestID), std::move(toolUseID), std::move(questions), std::move(input)};
}

} // namespace korvanta::agent
