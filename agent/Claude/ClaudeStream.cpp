#include "agent/Claude/ClaudeStream.hpp"

#include <cmath>

#include "agent/Conversation/AgentLine.hpp"
#include "agent/Claude/ClaudeMessage.hpp"

namespace korvanta::agent {

namespace {

using nlohmann::json;

const json* member(const json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> text(const json& object, const char* key) {
    const json* value = member(object, key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

const json* objectMember(const json& object, const char* key) {
    const json* value = member(object, key);
    return value != nullptr && value->is_object() ? value : nullptr;
}

// Any JSON number, cut toward zero; a number beyond the signed 64-bit range, or not finite,
// counts as absent.
std::optional<std::int64_t> integer(const json& object, const char* key) {
    const json* value = member(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    switch (value->type()) {
    case json::value_t::number_integer:
        return value->get<std::int64_t>();
    case json::value_t::number_unsigned: {
        auto number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    case json::value_t::number_float: {
        double number = std::trunc(value->get<double>());
        if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> number(const json& object, const char* key) {
    const json* value = member(object, key);
    if (value == nullptr || !value->is_number()) {
        return std::nullopt;
    }
    return value->get<double>();
}

ClaudeEvent streamEvent(const json& event) {
    auto type = text(event, "type");
    if (!type) {
        return ClaudeEvent::ignored();
    }
    if (*type == "message_start") {
        const json* message = objectMember(event, "message");
        if (message == nullptr) {
            return ClaudeEvent::ignored();
        }
        auto id = text(*message, "id");
        return id ? ClaudeEvent::messageStart(*id) : ClaudeEvent::ignored();
    }
    if (*type == "content_block_start") {
        auto index = integer(event, "index");
        const json* block = objectMember(event, "content_block");
        if (!index || block == nullptr) {
            return ClaudeEvent::ignored();
        }
        auto blockType = text(*block, "type");
        if (blockType == "text") {
            return ClaudeEvent::blockStart(*index, AgentEvent::BlockKind::text());
        }
        if (blockType == "tool_use" || blockType == "server_tool_use") {
            return ClaudeEvent::blockStart(*index, AgentEvent::BlockKind::toolUse(text(*block, "id").value_or(""),
                                                                               text(*block, "name").value_or("")));
        }
        return ClaudeEvent::blockStart(*index, AgentEvent::BlockKind::other());
    }
    if (*type == "content_block_delta") {
        auto index = integer(event, "index");
        const json* delta = objectMember(event, "delta");
        if (!index || delta == nullptr || text(*delta, "type") != "text_delta") {
            return ClaudeEvent::ignored();
        }
        auto deltaText = text(*delta, "text");
        return deltaText ? ClaudeEvent::textDelta(*index, *deltaText) : ClaudeEvent::ignored();
    }
    if (*type == "content_block_stop") {
        auto index = integer(event, "index");
        return index ? ClaudeEvent::blockStop(*index) : ClaudeEvent::ignored();
    }
    return ClaudeEvent::ignored();
}

ClaudeEvent resultLine(const json& line) {
    TurnResult result;
    result.subtype = text(line, "subtype").value_or("");
    const json* isError = member(line, "is_error");
    result.isError = isError != nullptr && isError->is_boolean() && isError->get<bool>();
    result.stopReason = text(line, "stop_reason");
    result.terminalReason = text(line, "terminal_reason");
    result.durationMs = integer(line, "duration_ms");
    result.durationAPIMs = integer(line, "duration_api_ms");
    result.totalCostUSD = number(line, "total_cost_usd");
    result.text = text(line, "result");
    return ClaudeEvent::result(std::move(result));
}

std::string permissionDenied(const json& line) {
    std::string out = "Permission denied";
    auto append = [&](const std::optional<std::string>& part) {
        if (part && !part->empty()) {
            out += " \u00B7 " + *part;
        }
    };
    append(text(line, "tool_name"));
    auto message = text(line, "message");
    append(message ? message : text(line, "reason"));
    return out;
}

ClaudeEvent systemLine(const json& line, const std::string& subtype) {
    if (subtype == "init") {
        auto session = text(line, "session_id");
        return session ? ClaudeEvent::initialized(*session, text(line, "model"), text(line, "permissionMode"))
                       : ClaudeEvent::ignored();
    }
    if (subtype == "api_retry") {
        auto attempt = integer(line, "attempt");
        if (!attempt) {
            return ClaudeEvent::ignored();
        }
        ClaudeEvent::Retry retry;
        retry.attempt = *attempt;
        retry.maxRetries = integer(line, "max_retries");
        retry.delayMs = integer(line, "retry_delay_ms");
        retry.status = integer(line, "error_status");
        retry.error = text(line, "error");
        return ClaudeEvent::retry(std::move(retry));
    }
    if (subtype == "permission_denied") {
        return ClaudeEvent::notice(permissionDenied(line));
    }
    if (subtype == "background_tasks_changed") {
        const json* tasks = member(line, "tasks");
        if (tasks == nullptr || !tasks->is_array()) {
            return ClaudeEvent::ignored();
        }
        std::vector<BackgroundTask> list;
        for (const auto& entry : *tasks) {
            if (!entry.is_object()) {
                return ClaudeEvent::ignored();
            }
        }
        for (const auto& entry : *tasks) {
            if (auto task = BackgroundTask::fromJSON(entry)) {
                list.push_back(std::move(*task));
            }
        }
        return ClaudeEvent::backgroundTasks(std::move(list));
    }
    auto taskID = text(line, "task_id");
    if (!taskID) {
        return ClaudeEvent::ignored();
    }
    if (subtype == "task_started") {
        return ClaudeEvent::taskStarted(*taskID, text(line, "tool_use_id"));
    }
    if (subtype == "task_progress") {
        auto description = text(line, "description");
        return description && !description->empty() ? ClaudeEvent::taskProgress(*taskID, *description)
                                                    : ClaudeEvent::ignored();
    }
    if (subtype == "task_notification") {
        auto status = text(line, "status");
        auto outcome = status ? taskOutcomeFromRawValue(*status) : std::nullopt;
        if (!outcome) {
            return ClaudeEvent::ignored();
        }
        auto summary = text(line, "summary");
        if (summary && summary->empty()) {
            summary.reset();
        }
        return ClaudeEvent::taskEnded(*taskID, *outcome, summary);
    }
    return ClaudeEvent::ignored();
}

ClaudeEvent controlRequest(const std::string& requestID, const json& request) {
    std::string subtype = text(request, "subtype").value_or("");
    if (subtype != "can_use_tool") {
        return ClaudeEvent::unsupportedRequest(requestID, subtype);
    }
    std::string toolName = text(request, "tool_name").value_or("");
    const json* rawInput = member(request, "input");
    JSONValue input = rawInput != nullptr ? JSONValue(*rawInput) : JSONValue(JSONValue::Object{});
    auto toolUseID = text(request, "tool_use_id");
    if (toolName == QuestionRequest::toolName) {
        if (auto question = QuestionRequest::parse(requestID, toolUseID, input)) {
            return ClaudeEvent::question(std::move(*question));
        }
    }
    std::optional<JSONValue> suggestions;
    if (const json* raw = member(request, "permission_suggestions")) {
        JSONValue value(*raw);
        if (!value.isEmpty()) {
            suggestions = std::move(value);
        }
    }
    return ClaudeEvent::permission(PermissionRequest{requestID, toolName, std::move(input), text(request, "description"),
                                                     std::move(suggestions), toolUseID});
}

json successEnvelope(std::string_view requestID, json payload) {
    return json{{"type", "control_response"},
                {"response", {{"subtype", "success"}, {"request_id", requestID}, {"response", std::move(payload)}}}};
}

json answerValue(const QuestionRequest::Answer& answer) {
    if (const auto* single = answer.textValue()) {
        return *single;
    }
    return *answer.listValue();
}

} // namespace

ClaudeEvent ClaudeStream::decode(std::string_view bytes) {
    // The JSON reader stops at a NUL byte as if the text ended there; such a line is no JSON.
    if (bytes.find('\0') != std::string_view::npos) {
        return ClaudeEvent::ignored();
    }
    json line = json::parse(bytes, nullptr, false);
    if (line.is_discarded() || !line.is_object()) {
        return ClaudeEvent::ignored();
    }
    auto type = text(line, "type");
    if (!type) {
        return ClaudeEvent::ignored();
    }
    if (*type == "stream_event") {
        const json* parent = member(line, "parent_tool_use_id");
        const json* event = objectMember(line, "event");
        if ((parent != nullptr && parent->is_string()) || event == nullptr) {
            return ClaudeEvent::ignored();
        }
        return streamEvent(*event);
    }
    if (*type == "assistant" || *type == "user") {
        const json* message = objectMember(line, "message");
        auto uuid = text(line, "uuid");
        if (message == nullptr || !uuid) {
            return ClaudeEvent::ignored();
        }
        AgentMessage out;
        out.uuid = *uuid;
        out.role = *type == "user" ? AgentMessage::Role::user : AgentMessage::Role::assistant;
        out.blocks = ClaudeMessage::blocks(member(*message, "content"));
        out.parentToolUseID = text(line, "parent_tool_use_id");
        out.messageID = text(*message, "id");
        const json* flag = member(line, "is_api_error_message");
        out.apiError = flag != nullptr && flag->is_boolean() && flag->get<bool>() && !out.parentToolUseID;
        return ClaudeEvent::message(std::move(out));
    }
    if (*type == "result") {
        return resultLine(line);
    }
    if (*type == "system") {
        auto subtype = text(line, "subtype");
        return subtype ? systemLine(line, *subtype) : ClaudeEvent::ignored();
    }
    if (*type == "control_request") {
        auto requestID = text(line, "request_id");
        const json* request = objectMember(line, "request");
        if (!requestID || request == nullptr) {
            return ClaudeEvent::ignored();
        }
        return controlRequest(*requestID, *request);
    }
    if (*type == "control_cancel_request") {
        auto requestID = text(line, "request_id");
        return requestID ? ClaudeEvent::cancelPermission(*requestID) : ClaudeEvent::ignored();
    }
    return ClaudeEvent::ignored();
}

std::optional<std::string> ClaudeStream::userMessage(std::string_view turn, const std::vector<MessageImage>& images) {
    json content;
    if (images.empty()) {
        content = turn;
    } else {
        content = json::array();
        content.push_back({{"type", "text"}, {"text", turn}});
        for (const auto& image : images) {
            content.push_back(
                {{"type", "image"},
                 {"source", {{"type", "base64"}, {"media_type", image.mediaType}, {"data", image.base64}}}});
        }
    }
    return AgentLine::encode({{"type", "user"}, {"message", {{"role", "user"}, {"content", std::move(content)}}}});
}

std::optional<std::string> ClaudeStream::allow(const PermissionRequest& request, bool always,
                                               const std::optional<std::string>& destination) {
    json payload = {{"behavior", "allow"}, {"updatedInput", request.input.any()}};
    if (always && request.suggestions) {
        payload["updatedPermissions"] =
            destination ? request.suggestions->settingDestination(*destination).any() : request.suggestions->any();
    }
    return AgentLine::encode(successEnvelope(request.requestID, std::move(payload)));
}

std::optional<std::string> ClaudeStream::deny(const PermissionRequest& request, std::string_view message) {
    return AgentLine::encode(successEnvelope(request.requestID, {{"behavior", "deny"}, {"message", message}}));
}

std::optional<std::string> ClaudeStream::answer(const QuestionRequest& request,
                                                const std::vector<QuestionRequest::Answer>& answers) {
    json input = request.input.object() != nullptr ? request.input.any() : json::object();
    json answered = json::object();
    for (std::size_t i = 0; i < request.questions.size() && i < answers.size(); ++i) {
        answered[request.questions[i].question] = answerValue(answers[i]);
    }
    input["answers"] = std::move(answered);
    return AgentLine::encode(successEnvelope(request.requestID, {{"behavior", "allow"}, {"updatedInput", std::move(input)}}));
}

std::optional<std::string> ClaudeStream::decline(const QuestionRequest& request) {
    return AgentLine::encode(
        successEnvelope(request.requestID, {{"behavior", "deny"}, {"message", "User declined to answer"}}));
}

std::optional<std::string> ClaudeStream::interrupt(std::string_view requestID) {
    return AgentLine::encode({{"type", "control_request"}, {"request_id", requestID}, {"request", {{"subtype", "interrupt"}}}});
}

std::optional<std::string> ClaudeStream::stopTask(std::string_view taskID, std::string_view requestID) {
    return AgentLine::encode({{"type", "control_request"},
                              {"request_id", requestID},
                              {"request", {{"subtype", "stop_task"}, {"task_id", taskID}}}});
}

std::optional<std::string> ClaudeStream::refuse(std::string_view requestID, std::string_view subtype) {
    return AgentLine::encode(
        {{"type", "control_response"},
         {"response",
          {{"subtype", "error"}, {"request_id", requestID}, {"error", "Korvanta does not handle " + std::string(subtype)}}}});
}

} // namespace korvanta::agent
