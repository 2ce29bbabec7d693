#include "app/Drive/DriveReport.hpp"

#include "app/Chat/AgentSession.hpp"
#include "app/Chat/Rows/ToolText.hpp"
#include "app/Drive/DriveLine.hpp"
#include "app/Drive/DriveRules.hpp"
#include "core/Base/StateCoding.hpp"

namespace korvanta::app {

namespace {

using nlohmann::json;

json text(const std::string& value, std::size_t limit, bool full) {
    return full ? value : DriveLine::cut(value, limit);
}

json optionalText(const std::optional<std::string>& value, std::size_t limit, bool full) {
    return value ? text(*value, limit, full) : json(nullptr);
}

const char* permissionAnswerName(PermissionCard::Answer answer) {
    switch (answer) {
    case PermissionCard::Answer::allowed:
        return "allowed";
    case PermissionCard::Answer::alwaysAllowed:
        return "alwaysAllowed";
    case PermissionCard::Answer::denied:
        return "denied";
    case PermissionCard::Answer::withdrawn:
        return "withdrawn";
    }
    return "withdrawn";
}

json questionAnswerText(const QuestionCard::Answer& answer) {
    if (answer.as<QuestionCard::Answer::Withdrawn>() != nullptr) {
        return "withdrawn";
    }
    DriveRules::QuestionReply reply;
    if (const auto* answered = answer.as<QuestionCard::Answer::Answered>()) {
        reply.answers = answered->answers;
    } else {
        reply.declined = true;
    }
    return DriveRules::answerText(reply);
}

const char* toolResult(ToolCall::State state) {
    switch (state) {
    case ToolCall::State::running:
        return "running";
    case ToolCall::State::done:
        return "ok";
    case ToolCall::State::failed:
        return "error";
    }
    return "running";
}

} // namespace

json DriveReport::describe(const AgentRow& row, bool full, const std::string& root) {
    const AgentRow::Kind& kind = row.kind;
    if (const auto* user = kind.as<AgentRow::Kind::User>()) {
        return {{"kind", "user"}, {"text", text(user->text, 300, full)}, {"references", user->references}};
    }
    if (const auto* prose = kind.as<AgentRow::Kind::Text>()) {
        return {{"kind", "text"}, {"text", text(prose->text, 400, full)}, {"streaming", prose->streaming}};
    }
    if (const auto* call = kind.as<ToolCall>()) {
        return {{"kind", "tool"},
                {"name", call->name},
                {"summary", call->summary},
                {"input", text(call->input, 400, full)},
                {"result", toolResult(call->state)},
                {"output", optionalText(call->result, 300, full)}};
    }
    if (const auto* card = kind.as<PermissionCard>()) {
        return {{"kind", "permission"},
                {"tool", card->request.toolName},
                {"asked", text(ToolText::request(card->request, root, true), 400, full)},
                {"answer", card->answer ? json(permissionAnswerName(*card->answer)) : json(nullptr)}};
    }
    if (const auto* card = kind.as<QuestionCard>()) {
        return {{"kind", "question"},
                {"questions", DriveRules::asked(card->request)},
                {"answer", card->answer ? questionAnswerText(*card->answer) : json(nullptr)}};
    }
    if (const auto* notice = kind.as<AgentRow::Kind::Notice>()) {
        return {{"kind", "notice"}, {"text", notice->text}, {"detail", optionalText(notice->detail, 400, full)}};
    }
    if (const auto* builds = kind.as<AgentRow::Kind::Builds>()) {
        json packages = json::array();
        for (const BuiltPackage& package : builds->packages) {
            packages.push_back(package.url.string());
        }
        return {{"kind", "builds"}, {"packages", packages}};
    }
    const auto* footer = kind.as<TurnFooter>();
    if (footer == nullptr) {
        return {{"kind", "unknown"}};
    }
    return {{"kind", "footer"},
            {"text", footer->text()},
            {"durationMs", footer->durationMs ? json(*footer->durationMs) : json(nullptr)},
            {"cost", footer->cost ? json(*footer->cost) : json(nullptr)},
            {"tokens", footer->tokens ? json(*footer->tokens) : json(nullptr)},
            {"stopped", footer->stopped},
            {"error", footer->error ? json(*footer->error) : json(nullptr)}};
}

std::string DriveReport::statusName(int status) {
    switch (static_cast<AgentSession::Status>(status)) {
    case AgentSession::Status::idle:
        return "idle";
    case AgentSession::Status::locating:
        return "locating";
    case AgentSession::Status::notInstalled:
        return "notInstalled";
    case AgentSession::Status::ready:
        return "ready";
    }
    return "idle";
}

json DriveReport::chatState(const AgentSession& chat) {
    const agent::ConversationScope& scope = chat.scope();
    std::string scopeText = scope.setID();
    if (scope.slug()) {
        scopeText += "/" + *scope.slug();
    }
    std::string skill = "?";
    if (chat.hub() != nullptr) {
        skill = chat.designSkill().name();
    }
    std::optional<std::string> checked = chat.checkedModel();
    return {{"scope", scopeText},
            {"harness", std::string(agent::rawValue(chat.harness()))},
            {"model", chat.modelTitle()},
            {"checkedModel", checked ? json(*checked) : json(nullptr)},
            {"session", chat.sessionID() ? json(*chat.sessionID()) : json(nullptr)},
            {"agentLocked", chat.agentLocked()},
            {"status", statusName(static_cast<int>(chat.status()))},
            {"loadingHistory", chat.loadingHistory()},
            {"mode", std::string(agent::rawValue(chat.permissionMode()))},
            {"skill", skill},
            {"busy", chat.busy()}};
}

json DriveReport::sessionList(const AgentSession& chat) {
    json list = json::array();
    for (const agent::SessionSummary& session : chat.sessions()) {
        list.push_back({{"id", session.id},
                        {"harness", std::string(agent::rawValue(session.harness))},
                        {"title", session.title ? json(*session.title) : json(nullptr)},
                        {"modified", StateCoding::formatDate(session.modified)},
                        {"current", chat.sessionID().has_value() && *chat.sessionID() == session.id}});
    }
    return list;
}

} // namespace korvanta::app
