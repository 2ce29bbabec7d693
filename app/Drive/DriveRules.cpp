#include "app/Drive/DriveRules.hpp"

#include <algorithm>
#include <cmath>

#include "core/Base/TextRules.hpp"

namespace korvanta {

namespace {

const std::string yourCall = "Your call.";

bool containsIgnoringCase(const std::string& text, const std::string& part) {
    return TextRules::lowercased(text).find(TextRules::lowercased(part)) != std::string::npos;
}

// How many options a multiple-choice question gets: the rule's "pick" toward zero, at least 1,
// never more than the options there are (a huge or odd number never reaches an integer cast).
std::size_t pickCount(const nlohmann::json& rule, std::size_t options) {
    if (!rule.is_object()) {
        return 1;
    }
    auto pick = rule.find("pick");
    if (pick == rule.end() || !pick->is_number()) {
        return 1;
    }
    double value = pick->get<double>();
    if (!(value >= 2)) {
        return 1;
    }
    double most = static_cast<double>(std::max<std::size_t>(options, 1));
    return static_cast<std::size_t>(std::trunc(std::min(value, most)));
}

} // namespace

void DriveRules::apply(const nlohmann::json& rules) {
    if (!rules.is_object()) {
        return;
    }
    if (auto found = rules.find("permissions"); found != rules.end() && found->is_string()) {
        permissions_ = found->get<std::string>();
    }
    if (auto found = rules.find("commands"); found != rules.end() && found->is_object()) {
        std::vector<std::pair<std::string, std::string>> list;
        for (auto member = found->begin(); member != found->end(); ++member) {
            if (member->is_string()) {
                list.emplace_back(member.key(), member->get<std::string>());
            }
        }
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return TextRules::graphemeCount(a.first) > TextRules::graphemeCount(b.first);
        });
        commands_ = std::move(list);
    }
    if (auto found = rules.find("questions"); found != rules.end()) {
        questions_ = *found;
    }
}

nlohmann::json DriveRules::described() const {
    nlohmann::json commands = nlohmann::json::object();
    for (const auto& [match, answer] : commands_) {
        commands[match] = answer;
    }
    return {{"permissions", permissions_}, {"commands", commands}, {"questions", questions_}};
}

std::string DriveRules::permissionAnswer(const std::string& asked) const {
    for (const auto& [match, answer] : commands_) {
        if (asked.find(match) != std::string::npos) {
            return answer;
        }
    }
    return permissions_;
}

bool DriveRules::answers(const std::string& permissionAnswer) {
    return permissionAnswer == "allow" || permissionAnswer == "always" || permissionAnswer == "deny";
}

std::optional<DriveRules::QuestionReply> DriveRules::questionAnswer(const agent::QuestionRequest& request) const {
    if (questions_ == "decline") {
        return QuestionReply{true, {}};
    }
    if (questions_ == "leave") {
        return std::nullopt;
    }
    std::optional<std::string> label;
    if (questions_.is_object()) {
        if (auto found = questions_.find("label"); found != questions_.end() && found->is_string()) {
            label = found->get<std::string>();
        }
    }
    QuestionReply reply;
    for (const agent::QuestionRequest::Question& question : request.questions) {
        const auto& options = question.options;
        const agent::QuestionRequest::Option* chosen = nullptr;
        if (label) {
            auto match = std::find_if(options.begin(), options.end(), [&](const auto& option) {
                return containsIgnoringCase(option.label, *label);
            });
            chosen = match == options.end() ? nullptr : &*match;
        }
        std::size_t pick = pickCount(questions_, options.size());
        if (!question.multiSelect) {
            std::string text = chosen ? chosen->label
                             : !options.empty() ? options.front().label
                             : label ? *label
                                     : yourCall;
            reply.answers.push_back(agent::QuestionRequest::Answer::text(std::move(text)));
            continue;
        }
        std::vector<std::string> items;
        if (chosen) {
            items.push_back(chosen->label);
        } else if (!options.empty()) {
            for (std::size_t i = 0; i < std::min(pick, options.size()); ++i) {
                items.push_back(options[i].label);
            }
        } else {
            items.push_back(label ? *label : yourCall);
        }
        reply.answers.push_back(agent::QuestionRequest::Answer::list(std::move(items)));
    }
    return reply;
}

nlohmann::json DriveRules::answerText(const QuestionReply& reply) {
    if (reply.declined) {
        return "declined";
    }
    nlohmann::json texts = nlohmann::json::array();
    for (const auto& answer : reply.answers) {
        texts.push_back(answer.display());
    }
    return texts;
}

nlohmann::json DriveRules::asked(const agent::QuestionRequest& request) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& question : request.questions) {
        nlohmann::json labels = nlohmann::json::array();
        for (const auto& option : question.options) {
            labels.push_back(option.label);
        }
        list.push_back({{"question", question.question},
                        {"header", question.header},
                        {"options", labels},
                        {"multiSelect", question.multiSelect}});
    }
    return list;
}

} // namespace korvanta
