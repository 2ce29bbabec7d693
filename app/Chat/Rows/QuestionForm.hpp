#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/Conversation/QuestionRequest.hpp"
#include "app/Chat/Rows/QuestionCard.hpp"
#include "app/Chat/Rows/RowGlyph.hpp"

namespace korvanta::app {

// The form of an open question card: per question the options picked and the answer typed, and
// the answers given so far. It reports the whole answer, one per question in question order, at
// the first commit after which every question has one. The transcript keeps one per open card,
// so a form scrolled out of sight and back keeps what the user did. Indices outside the request
// are ignored.
class QuestionForm {
public:
    using Request = agent::QuestionRequest;
    using Answer = agent::QuestionRequest::Answer;
    using Whole = std::optional<std::vector<Answer>>;

    struct Section {
        std::set<std::size_t> picked;
        std::string text;
    };

    explicit QuestionForm(std::size_t questions) : sections_(questions) {}

    // An option pressed: a single choice commits its label; a multiple choice toggles the pick
    // and takes back an answer already given with "Done".
    Whole press(const Request& request, std::size_t question, std::size_t option);
    // "Done" of a multiple choice: commits its answer, when there is one.
    Whole done(const Request& request, std::size_t question);
    // "Send", or Return in the field: commits the typed answer (with the picks, for a multiple
    // choice); nothing when the trimmed text is empty.
    Whole sendTyped(const Request& request, std::size_t question);
    void setText(std::size_t question, std::string text);
    // Records (or, with nothing, removes) a question's answer.
    Whole commit(std::size_t question, std::optional<Answer> answer);

    const Section* section(std::size_t question) const;
    const Answer* given(std::size_t question) const;
    bool selected(const Request& request, std::size_t question, std::size_t option) const;
    bool doneEnabled(const Request& request, std::size_t question) const;
    bool sendEnabled(std::size_t question) const;

    // The answer a multiple choice would give now: the picked labels in option order, then the
    // trimmed typed text when not empty; the typed text alone without picks; else nothing.
    static std::optional<Answer> multiAnswer(const Request::Question& question, const Section& section);
    // The typed-answer row shows when another answer is allowed, or when there are no options.
    static bool showsTyped(const Request::Question& question);
    // Answered questions are marked when the card asks more than one.
    static bool marksAnswered(const Request& request) { return request.questions.size() > 1; }

    // "Claude has a question", "Codex has 3 questions".
    static std::string title(std::string_view agent, std::size_t questions);
    // "Other answer to " + the header, else the question.
    static std::string fieldName(const Request::Question& question);

    // One line of an answered card.
    struct Line {
        RowGlyph glyph;
        std::string label;
        std::string text;
        std::string help;
        bool operator==(const Line&) const = default;
    };
    static std::vector<Line> summary(const Request& request, const QuestionCard::Answer& answer);
    // Every question's text, joined by two spaces.
    static std::string questionsText(const Request& request);

private:
    Whole complete() const;

    std::vector<Section> sections_;
    std::map<std::size_t, Answer> given_;
};

} // namespace korvanta::app
