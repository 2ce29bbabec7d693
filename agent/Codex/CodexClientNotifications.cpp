// The notifications and server requests of a Codex conversation: streamed text, items, the end
// of a turn, token usage, approvals, questions and the dynamic tool.

#include "agent/Codex/CodexClient.hpp"

#include <algorithm>

#include "agent/Codex/CodexCommand.hpp"
#include "agent/Conversation/JSONMembers.hpp"
#include "agent/Codex/CodexRPC.hpp"

namespace korvanta::agent {

namespace {

using json = nlohmann::json;

// The members of the approval requests as the app server's schema describes them. Those that
// only say which request it is, when it began and why, or offer the user further choices that
// these answers never take (a rule for similar commands, a network rule), change nothing about
// what an approval allows. The judged ones are read into the request. Any other member (a write
// grant for a whole folder, more file system or network access, another environment, input for a
// running program rather than a command, or a member this client does not know) may make the
// approval allow more than what is judged: the request goes to the user and is shown with it.
constexpr std::string_view commandApprovalInformation[] = {
    "threadId", "turnId", "itemId", "startedAtMs", "approvalId", "reason", "commandActions",
    "proposedExecpolicyAmendment", "proposedNetworkPolicyAmendments", "availableDecisions", "skillMetadata"};
constexpr std::string_view commandApprovalJudged[] = {"command", "cwd"};
constexpr std::string_view fileChangeApprovalInformation[] = {"threadId", "turnId", "itemId", "startedAtMs", "reason"};

template <std::size_t N>
bool isOneOf(const std::string_view (&names)[N], std::string_view name) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// The members beyond what is judged that could change what the approval does; a null member is
// the same as a missing one.
JSONValue::Object wideningMembers(const json& params, bool command) {
    JSONValue::Object out;
    for (const auto& [name, value] : params.items()) {
        if (value.is_null()) {
            continue;
        }
        if (command) {
            if (isOneOf(commandApprovalInformation, name) || isOneOf(commandApprovalJudged, name)) {
                continue;
            }
            // A command to run (the default); "writeStdin" types into a program already running.
            if (name == "kind" && value.is_string() && value.get<std::string>() == "command") {
                continue;
            }
            // The environment the command runs in: this computer ("local", which Codex 0.177
            // names with every command) is the default; any other one asks.
            if (name == "environmentId" && value.is_string() && value.get<std::string>() == "local") {
                continue;
            }
        } else if (isOneOf(fileChangeApprovalInformation, name)) {
            continue;
        }
        out[name] = JSONValue(value);
    }
    return out;
}

} // namespace

void CodexClient::startMessage(const std::string& id, std::vector<AgentEvent>& events) {
    if (streaming_) {
        events.push_back(AgentEvent::blockStop(0));
    }
    streaming_ = id;
    events.push_back(AgentEvent::messageStart(id));
    events.push_back(AgentEvent::blockStart(0, AgentEvent::BlockKind::text()));
}

void CodexClient::notification(const std::string& method, const json& params, std::vector<AgentEvent>& events,
                               std::vector<std::string>& writes) {
    if (method == "item/agentMessage/delta") {
        auto itemID = JSONMembers::string(params, "itemId");
        auto delta = JSONMembers::string(params, "delta");
        if (!itemID || !delta) {
            return;
        }
        if (streaming_ != itemID) {
            startMessage(*itemID, events);
        }
        events.push_back(AgentEvent::textDelta(0, std::move(*delta)));
    } else if (method == "item/started" || method == "item/completed") {
        if (const json* object = JSONMembers::object(params, "item")) {
            item(*object, method == "item/started", events);
        }
    } else if (method == "turn/started") {
        turnOpen_ = true;
        if (const json* turn = JSONMembers::object(params, "turn")) {
            if (auto id = JSONMembers::string(*turn, "id")) {
                turnID_ = std::move(*id);
            }
        }
        sendWaitingInterrupt(writes);
    } else if (method == "turn/completed") {
        turnCompleted(params, events);
    } else if (method == "thread/tokenUsage/updated") {
        tokenUsage(params);
    } else if (method == "serverRequest/resolved") {
        auto key = CodexRPC::requestKey(JSONMembers::member(params, "requestId"));
        if (!key) {
            return;
        }
        toolQuestions_.erase(*key);
        events.push_back(AgentEvent::requestResolved(std::move(*key)));
    } else if (method == "error") {
        const json& error = JSONMembers::objectOrEmpty(params, "error");
        auto message = JSONMembers::string(error, "message");
        if (!message || message->empty()) {
            return;
        }
        const json* retry = JSONMembers::member(params, "willRetry");
        const bool retrying = retry != nullptr && retry->is_boolean() && retry->get<bool>();
        // Offline, Codex first counts its reconnections ("Reconnecting... 2/5"), then only waits
        // ("Reconnecting... waiting for network") and never ends the turn.
        const bool stalled = retrying && message->find(waitingForNetwork) != std::string::npos;
        events.push_back(AgentEvent::notice(std::move(*message), JSONMembers::string(error, "additionalDetails"),
                                            retrying, stalled));
    } else if (method == "configWarning" || method == "warning" || method == "guardianWarning") {
        // What Codex warns of (a setting it ignores, a model it knows nothing about) ends nothing:
        // the first line as the warning, the rest and any details below it.
        auto text = JSONMembers::string(params, method == "configWarning" ? "summary" : "message");
        if (!text) {
            return;
        }
        std::string detail;
        if (auto lineEnd = text->find('\n'); lineEnd != std::string::npos) {
            detail = text->substr(lineEnd + 1);
            text->erase(lineEnd);
        }
        if (auto details = JSONMembers::string(params, "details"); details && !details->empty()) {
            detail += (detail.empty() ? "" : "\n") + *details;
        }
        auto trim = [](std::string& value) {
            const auto first = value.find_first_not_of(" \t\r\n");
            const auto last = value.find_last_not_of(" \t\r\n");
            value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
        };
        trim(*text);
        trim(detail);
        if (text->empty()) {
            return;
        }
        events.push_back(AgentEvent::warning(std::move(*text),
                                             detail.empty() ? std::nullopt : std::optional<std::string>(std::move(detail))));
    }
}

void CodexClient::item(const json& item, bool started, std::vector<AgentEvent>& events) {
    auto id = JSONMembers::string(item, "id");
    auto type = JSONMembers::string(item, "type");
    if (!id || !type) {
        return;
    }
    if (*type == "agentMessage") {
        if (started) {
            startMessage(*id, events);
            return;
        }
        if (streaming_ == id) {
            streaming_.reset();
            events.push_back(AgentEvent::blockStop(0));
        }
        events.push_back(AgentEvent::message(CodexItems::agentMessage(*id, JSONMembers::string(item, "text").value_or(""))));
        return;
    }
    if (*type == "userMessage") {
        return;
    }
    if (auto changes = CodexItems::fileChanges(item)) {
        fileChanges_[*id] = std::move(*changes);
    }
    const bool wasOpen = std::find(openTools_.begin(), openTools_.end(), *id) != openTools_.end();
    auto stored = fileChanges_.find(*id);
    if (started) {
        if (wasOpen) {
            return;
        }
        static const std::vector<CodexItems::Change> none;
        auto call = CodexItems::toolUse(*type, item, stored == fileChanges_.end() ? none : stored->second);
        if (call) {
            openTools_.push_back(*id);
            events.push_back(AgentEvent::message(CodexItems::toolMessage(*id, std::move(call->name), std::move(call->input))));
        }
        return;
    }
    std::optional<std::vector<CodexItems::Change>> remembered;
    if (stored != fileChanges_.end()) {
        remembered = stored->second;
    }
    std::vector<AgentMessage> messages = CodexItems::messages(item, remembered);
    if (messages.empty()) {
        return;
    }
    std::erase(openTools_, *id);
    fileChanges_.erase(*id);
    for (auto& message : messages) {
        if (wasOpen && *type != "webSearch" && message.role == AgentMessage::Role::assistant) {
            continue;
        }
        events.push_back(AgentEvent::message(std::move(message)));
    }
}

void CodexClient::turnCompleted(const json& params, std::vector<AgentEvent>& events) {
    const json& turn = JSONMembers::objectOrEmpty(params, "turn");
    const std::string status = JSONMembers::string(turn, "status").value_or("completed");
    const bool interrupted = status == "interrupted";
    if (streaming_) {
        streaming_.reset();
        events.push_back(AgentEvent::blockStop(0));
    }
    for (const auto& id : openTools_) {
        events.push_back(AgentEvent::message(
            CodexItems::resultMessage(id, interrupted ? "Interrupted" : "", status != "completed")));
    }
    openTools_.clear();
    fileChanges_.clear();

    TurnResult result;
    result.subtype = status;
    result.isError = status == "failed";
    if (interrupted) {
        result.terminalReason = "interrupted";
    }
    result.durationMs = JSONMembers::integer(turn, "durationMs");
    if (const json* error = JSONMembers::object(turn, "error")) {
        result.text = JSONMembers::string(*error, "message");
    }
    result.tokens = usage_;
    result.contextTokens = contextTokens_;
    result.contextWindow = contextWindow_;
    events.push_back(AgentEvent::turnEnded(std::move(result)));
    closeTurn();
}

void CodexClient::tokenUsage(const json& params) {
    const json* usage = JSONMembers::object(params, "tokenUsage");
    const json* last = usage ? JSONMembers::object(*usage, "last") : nullptr;
    if (!last) {
        return;
    }
    auto count = [&](std::string_view key) { return JSONMembers::integer(*last, key).value_or(0); };
    TokenUsage report{count("inputTokens"), count("cachedInputTokens"), count("outputTokens"),
                      count("reasoningOutputTokens"), count("totalTokens")};
    contextTokens_ = report.total;
    auto turn = JSONMembers::string(params, "turnId");
    if (!turnID_ || !turn || *turn != *turnID_) {
        return;
    }
    usage_ = usage_.value_or(TokenUsage{}) + report;
    if (const json* window = JSONMembers::member(*usage, "modelContextWindow"); window && window->is_number()) {
        if (auto value = JSONMembers::integer(*window)) {
            contextWindow_ = *value;
        }
    }
}

void CodexClient::serverRequest(const std::string& method, const std::string& key, const json& params,
                                std::vector<AgentEvent>& events, std::vector<std::string>& writes) {
    const std::optional<std::string> itemID = JSONMembers::string(params, "itemId");
    const std::optional<std::string> reason = JSONMembers::string(params, "reason");

    if (method == "item/commandExecution/requestApproval") {
        std::string command = CodexCommand::unwrap(JSONMembers::string(params, "command").value_or(""));
        JSONValue::Object input{{"command", std::move(command)}};
        // The folder the command runs in, which the model chooses: judged with the command.
        if (const json* cwd = JSONMembers::member(params, "cwd"); cwd != nullptr && !cwd->is_null()) {
            input["cwd"] = JSONValue(*cwd);
        }
        PermissionRequest request{key, "Bash", JSONValue(), reason, std::nullopt, itemID};
        JSONValue::Object extra = wideningMembers(params, true);
        if (!extra.empty()) {
            for (auto& [name, value] : extra) {
                input.try_emplace(name, std::move(value));
            }
            request.alwaysAsk = true;
        }
        request.input = std::move(input);
        events.push_back(AgentEvent::permission(std::move(request)));
        return;
    }
    if (method == "item/fileChange/requestApproval") {
        std::vector<CodexItems::Change> changes;
        if (itemID) {
            if (auto stored = fileChanges_.find(*itemID); stored != fileChanges_.end()) {
                changes = stored->second;
            }
        }
        // Members that could widen the approval (a write grant for a whole folder, say) are shown
        // to the user and keep the request from being accepted on the strength of its paths alone.
        JSONValue::Object extra = wideningMembers(params, false);
        // Every change is judged: its file, and the file a move writes. A change that names no
        // file stands as null, which no policy allows.
        std::string toolName = "Edit";
        JSONValue::Object input;
        if (changes.size() == 1 && !changes.front().path.empty() && !changes.front().movePath && extra.empty()) {
            toolName = changes.front().kind == "add" ? "Write" : "Edit";
            input["file_path"] = changes.front().path;
        } else {
            JSONValue::Array paths;
            for (const auto& change : changes) {
                paths.push_back(change.path.empty() ? JSONValue() : JSONValue(change.path));
                if (change.movePath) {
                    paths.emplace_back(*change.movePath);
                }
            }
            input["paths"] = std::move(paths);
        }
        PermissionRequest request{key, toolName, JSONValue(), reason, std::nullopt, itemID};
        if (!extra.empty()) {
            for (auto& [name, value] : extra) {
                if (name != "file_path" && name != "paths") {
                    input.try_emplace(name, std::move(value));
                }
            }
            request.alwaysAsk = true;
        }
        request.input = std::move(input);
        events.push_back(AgentEvent::permission(std::move(request)));
        return;
    }
    if (method == "item/tool/requestUserInput") {
        if (auto request = question(key, itemID, params)) {
            events.push_back(AgentEvent::question(std::move(*request)));
        } else {
            events.push_back(AgentEvent::unsupportedRequest(key, method));
        }
        return;
    }
    if (method == "item/tool/call") {
        std::string tool = JSONMembers::string(params, "tool").value_or("");
        if (tool != QuestionRequest::toolName || JSONMembers::string(params, "namespace")) {
            writes.push_back(CodexRPC::toolResult(key, false, "There is no tool named " + tool + "."));
            return;
        }
        const json* arguments = JSONMembers::member(params, "arguments");
        JSONValue input = arguments ? JSONValue(*arguments) : JSONValue(JSONValue::Object{});
        auto request = QuestionRequest::parse(key, JSONMembers::string(params, "callId"), std::move(input));
        if (!request) {
            writes.push_back(
                CodexRPC::toolResult(key, false, "Each question needs its text, and each option a label."));
            return;
        }
        toolQuestions_.insert(key);
        events.push_back(AgentEvent::question(std::move(*request)));
        return;
    }
    events.push_back(AgentEvent::unsupportedRequest(key, method));
}

std::optional<QuestionRequest> CodexClient::question(const std::string& key, const std::optional<std::string>& itemID,
                                                     const json& params) {
    const json* list = JSONMembers::array(params, "questions");
    if (!list || list->empty()) {
        return std::nullopt;
    }
    for (const auto& element : *list) {
        if (!element.is_object()) {
            return std::nullopt;
        }
    }
    std::vector<QuestionRequest::Question> questions;
    for (const auto& element : *list) {
        auto text = JSONMembers::string(element, "question");
        if (!JSONMembers::string(element, "id") || !text || text->empty()) {
            return std::nullopt;
        }
        std::vector<QuestionRequest::Option> options;
        if (const json* given = JSONMembers::array(element, "options")) {
            bool allObjects = std::all_of(given->begin(), given->end(), [](const json& o) { return o.is_object(); });
            if (allObjects) {
                for (const auto& option : *given) {
                    auto label = JSONMembers::string(option, "label");
                    if (!label || label->empty()) {
                        continue;
                    }
                    options.push_back({std::move(*label), JSONMembers::string(option, "description").value_or("")});
                }
            }
        }
        QuestionRequest::Question question;
        question.question = std::move(*text);
        question.header = JSONMembers::string(element, "header").value_or("");
        question.options = std::move(options);
        question.multiSelect = false;
        question.allowsOther = JSONMembers::boolean(element, "isOther").value_or(false);
        questions.push_back(std::move(question));
    }
    QuestionRequest request;
    request.requestID = key;
    request.toolUseID = itemID;
    request.questions = std::move(questions);
    request.input = JSONValue(params);
    return request;
}

std::string CodexClient::answer(const QuestionRequest& request,
                                const std::optional<std::vector<QuestionRequest::Answer>>& answers) {
    if (toolQuestions_.erase(request.requestID) > 0) {
        return answers ? CodexRPC::toolAnswer(request, *answers) : CodexRPC::toolDecline(request);
    }
    return answers ? CodexRPC::answer(request, *answers) : CodexRPC::decline(request);
}

} // namespace korvanta::agent
