#pragma once

#include <optional>
#include <string>
#include <variant>

#include "agent/Conversation/AgentEvent.hpp"

namespace korvanta::agent {

// One decoded output line of Claude Code.
struct ClaudeEvent {
    struct Initialized {
        std::string sessionID;
        std::optional<std::string> model = std::nullopt;
        std::optional<std::string> permissionMode = std::nullopt;
        bool operator==(const Initialized&) const = default;
    };
    using MessageStart = AgentEvent::MessageStart;
    using BlockStart = AgentEvent::BlockStart;
    using TextDelta = AgentEvent::TextDelta;
    using BlockStop = AgentEvent::BlockStop;
    using Message = AgentEvent::Message;
    struct Result {
        TurnResult result;
        bool operator==(const Result&) const = default;
    };
    using Permission = AgentEvent::Permission;
    using Question = AgentEvent::Question;
    struct CancelPermission {
        std::string requestID;
        bool operator==(const CancelPermission&) const = default;
    };
    using UnsupportedRequest = AgentEvent::UnsupportedRequest;
    struct Notice {
        std::string text;
        bool operator==(const Notice&) const = default;
    };
    // A request to the model failed and Claude Code tries it again by itself after a pause.
    struct Retry {
        std::int64_t attempt = 0;
        std::optional<std::int64_t> maxRetries = std::nullopt;
        std::optional<std::int64_t> delayMs = std::nullopt;
        // The HTTP status of the failed request (nothing when no answer came).
        std::optional<std::int64_t> status = std::nullopt;
        // Claude Code's name for the failure ("rate_limit", "server_error"; "unknown" when it has none).
        std::optional<std::string> error = std::nullopt;
        bool operator==(const Retry&) const = default;

        // "Reconnecting... 2/10", the form of a counted reconnection.
        std::string text() const;
        // What Claude Code reported: "status 529, overloaded_error, next try in 1.2 s".
        std::optional<std::string> detail() const;
    };
    using BackgroundTasks = AgentEvent::BackgroundTasks;
    struct TaskStarted {
        std::string id;
        std::optional<std::string> toolUseID = std::nullopt;
        bool operator==(const TaskStarted&) const = default;
    };
    using TaskProgress = AgentEvent::TaskProgress;
    using TaskEnded = AgentEvent::TaskEnded;
    struct Ignored {
        bool operator==(const Ignored&) const = default;
    };

    using Case = std::variant<Initialized, MessageStart, BlockStart, TextDelta, BlockStop, Message, Result, Permission,
                              Question, CancelPermission, UnsupportedRequest, Notice, Retry, BackgroundTasks, TaskStarted,
                              TaskProgress, TaskEnded, Ignored>;
    Case value = Ignored{};

    static ClaudeEvent initialized(std::string sessionID, std::optional<std::string> model,
                                   std::optional<std::string> permissionMode) {
        return {Initialized{std::move(sessionID), std::move(model), std::move(permissionMode)}};
    }
    static ClaudeEvent messageStart(std::string id) { return {MessageStart{std::move(id)}}; }
    static ClaudeEvent blockStart(std::int64_t index, AgentEvent::BlockKind kind) {
        return {BlockStart{index, std::move(kind)}};
    }
    static ClaudeEvent textDelta(std::int64_t index, std::string text) { return {TextDelta{index, std::move(text)}}; }
    static ClaudeEvent blockStop(std::int64_t index) { return {BlockStop{index}}; }
    static ClaudeEvent message(AgentMessage message) { return {Message{std::move(message)}}; }
    static ClaudeEvent result(TurnResult result) { return {Result{std::move(result)}}; }
    static ClaudeEvent permission(PermissionRequest request) { return {Permission{std::move(request)}}; }
    static ClaudeEvent question(QuestionRequest request) { return {Question{std::move(request)}}; }
    static ClaudeEvent cancelPermission(std::string requestID) { return {CancelPermission{std::move(requestID)}}; }
    static ClaudeEvent unsupportedRequest(std::string requestID, std::string subtype) {
        return {UnsupportedRequest{std::move(requestID), std::move(subtype)}};
    }
    static ClaudeEvent notice(std::string text) { return {Notice{std::move(text)}}; }
    static ClaudeEvent retry(Retry retry) { return {std::move(retry)}; }
    static ClaudeEvent backgroundTasks(std::vector<BackgroundTask> tasks) { return {BackgroundTasks{std::move(tasks)}}; }
    static ClaudeEvent taskStarted(std::string id, std::optional<std::string> toolUseID) {
        return {TaskStarted{std::move(id), std::move(toolUseID)}};
    }
    static ClaudeEvent taskProgress(std::string id, std::string activity) {
        return {TaskProgress{std::move(id), std::move(activity)}};
    }
    static ClaudeEvent taskEnded(std::string id, TaskOutcome outcome, std::optional<std::string> summary) {
        return {TaskEnded{std::move(id), outcome, std::move(summary)}};
    }
    static ClaudeEvent ignored() { return {Ignored{}}; }

    template <class T>
    const T* as() const {
        return std::get_if<T>(&value);
    }

    // The event the chat engine sees; nothing for a started task and an ignored line.
    std::optional<AgentEvent> agentEvent() const;

    bool operator==(const ClaudeEvent&) const = default;
};

} // namespace korvanta::agent
