#include "app/Chat/Rows/QuestionForm.hpp"

#include "core/Base/TextRules.hpp"

namespace korvanta::app {

QuestionForm::Whole QuestionForm::press(const Request& request, std::size_t question, std::size_t option) {
    if (question >= request.questions.size() || question >= sections_.size() ||
        option >= request.questions[question].options.size()) {
        return std::nullopt;
    }
    const Request::Question& asked = request.questions[question];
    if (!asked.multiSelect) {
        return commit(question, Answer::text(asked.options[option].label));
    }
    Section& section = sections_[question];
    if (!section.picked.erase(option)) {
        section.picked.insert(option);
    }
    if (given_.contains(question)) {
        return commit(question, std::nullopt);
    }
    return std::nullopt;
}

QuestionForm::Whole QuestionForm::done(const Request& request, std::size_t question) {
    if (question >= request.questions.size() || question >= sections_.size()) {
        return std::nullopt;
    }
    if (auto answer = multiAnswer(request.questions[question], sections_[question])) {
        return commit(question, std::move(answer));
    }
    return std::nullopt;
}

QuestionForm::Whole QuestionForm::sendTyped(const Request& request, std::size_t question) {
    if (question >= request.questions.size() || question >= sections_.size()) {
        return std::nullopt;
    }
    std::string typed = TextRules::trimmed(sections_[question].text);
    if (typed.empty()) {
        return std::nullopt;
    }
    if (request.questions[question].multiSelect) {
        return commit(question, multiAnswer(request.questions[question], sections_[question]));
    }
    return commit(question, Answer::text(std::move(typed)));
}

void QuestionForm::setText(std::size_t question, std::string text) {
    if (question < sections_.size()) {
        sections_[question].text = std::move(text);
    }
}

QuestionForm::Whole QuestionForm::commit(std::size_t question, std::optional<Answer> answer) {
    if (question >= sections_.size()) {
        return std::nullopt;
    }
    if (answer) {
        given_.insert_or_assign(question, std::move(*answer));
    } else {
        given_.erase(question);
    }
    return complete();
}

QuestionForm::Whole QuestionForm::complete() const {
    std::vector<Answer> answers;
    for (std::size_t index = 0; index < sections_.size(); ++index) {
        if (auto found = given_.find(index); found != given_.end()) {
            answers.push_back(found->second);
        }
    }
    if (answers.size() != sections_.size()) {
        return std::nullopt;
    }
    return answers;
}

const QuestionForm::Section* QuestionForm::section(std::size_t question) const {
    return question < sections_.size() ? &sections_[question] : nullptr;
}

const QuestionForm::Answer* QuestionForm::given(std::size_t question) const {
    auto found = given_.find(question);
    return found == given_.end() ? nullptr : &found->second;
}

bool QuestionForm::selected(const Request& request, std::size_t question, std::size_t option) const {
    if (question >= request.questions.size() || question >= sections_.size() ||
        option >= request.questions[question].options.size()) {
        return false;
    }
    if (request.questions[question].multiSelect) {
        return sections_[question].picked.contains(option);
    }
    const Answer* answer = given(question);
    return answer != nullptr && *answer == Answer::text(request.questions[question].options[option].label);
}

bool QuestionForm::doneEnabled(const Request& request, std::size_t question) const {
    if (question >= request.questions.size() || question >= sections_.size()) {
        return false;
    }
    return given(question) == nullptr && multiAnswer(request.questions[question], sections_[question]).has_value();
}

bool QuestionForm::sendEnabled(std::size_t question) const {
    return question < sections_.size() && !TextRules::trimmed(sections_[question].text).empty();
}

std::optional<QuestionForm::Answer> QuestionForm::multiAnswer(const Request::Question& question,
                                                             const Section& section) {
    std::vector<std::string> labels;
    for (std::size_t index = 0; index < question.options.size(); ++index) {
        if (section.picked.contains(index)) {
            labels.push_back(question.options[index].label);
        }
    }
    std::string typed = TextRules::trimmed(section.text);
    if (!labels.empty()) {
        if (!typed.empty()) {
            labels.push_back(std::move(typed));
        }
        return Answer::list(std::move(labels));
    }
    if (!typed.empty()) {
        return Answer::text(std::move(typed));
    }
    return std::nullopt;
}

bool QuestionForm::showsTyped(const Request::Question& question) {
    return question.allowsOther || question.options.empty();
}

std::string QuestionForm::title(std::string_view agent, std::size_t questions) {
    if (questions == 1) {
        return std::string(agent) + " has a question";
    }
    return std::string(agent) + " has " + std::to_string(questions) + " questions";
}

std::string QuestionForm::fieldName(const Request::Question& question) {
    return "Other answer to " + (question.header.empty() ? question.question : question.header);
}

std::vector<QuestionForm::Line> QuestionForm::summary(const Request& request, const QuestionCard::Answer& answer) {
    if (const auto* answered = answer.as<QuestionCard::Answer::Answered>()) {
        std::vector<Line> lines;
        const std::size_t pairs = std::min(request.questions.size(), answered->answers.size());
        for (std::size_t index = 0; index < pairs; ++index) {
            const Request::Question& question = request.questions[index];
            lines.push_back({RowGlyph::done(), question.header.empty() ? "Answered" : question.header,
                             answered->answers[index].display(), question.question});
        }
        return lines;
    }
    const std::string questions = questionsText(request);
    if (answer.as<QuestionCard::Answer::Declined>() != nullptr) {
        return {{RowGlyph::failed(), "Declined", questions, questions}};
    }
    return {{RowGlyph::withdrawn(), "Withdrawn", questions, questions}};
}

std::string QuestionForm::questionsText(const Request& request) {
    std::string out;
    for (const Request::Question& question : request.questions) {
        out += (out.empty() ? "" : "  ") + question.question;
    }
    return out;
}

} // namespace korvanta::app
