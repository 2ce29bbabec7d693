/*
 * Defines what an agent reports as one value type: an AgentEvent holds one alternative of a
 * variant at a time. Senders build it through the static functions, which move strings and other
 * large arguments in; receivers ask as<T>() for the alternative they handle and get null for
 * another. Streamed content is described by BlockStart, TextDelta and BlockStop, tied together by
 * index, while Message carries a whole message. The parts compare by value, so two events can be
 * tested for equality.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/Conversation/AgentMessage.hpp"
#include "agent/Conversation/BackgroundTask.hpp"
#include "agent/Conversation/PermissionRequest.hpp"
#include "agent/Conversation/QuestionRequest.hpp"
#include "agent/Conversation/TaskOutcome.hpp"
#include "agent/Conversation/TurnResult.hpp"

namespace korvanta::agent {

// What a running coding agent reports to the chat engine, whichever agent it is.
struct AgentEvent {
    // The kind of a streamed content block.
    struct BlockKind {
        struct ToolUse {
            std::string id;
            std::string name;
            bool operator==(const ToolUse&) const = default;
        };
        // Text and Other hold no data, so two of the same kind are equal.
        struct Text {
            bool operator==(const Text&) const = default;
        };
        struct Other {
            bool operator==(const Other&) const = default;
        };
        // ToolUse comes first, so a BlockKind made without a value is a tool use with empty id and
        // name, not Other.
        std::variant<ToolUse, Text, Other> value;

        static BlockKind toolUse(std::string id, std::string name) { return {ToolUse{std::move(id), std::move(name)}}; }
        static BlockKind text() { return {Text{}}; }
        static BlockKind other() { return {Other{}}; }
        template <class T>
        const T* as() const {
            return std::get_if<T>(&value);
        }
        bool operator==(const BlockKind&) const = default;
    };

    struct Session {
        std::string id;
        std::optional<std::string> model = std::nullopt;
        std::optional<std::string> permissionMode = std::nullopt;
        bool operator==(const Session&) const = default;
    };
    struct Permission {
        PermissionRequest request;
        bool operator==(const Permission&) const = default;
    };
    // Carries the whole request, because replies such as CodexRPC::answer() are built from the
    // request and not from its id alone.
    struct Question {
        QuestionRequest request;
        bool operator==(const Question&) const = default;
    };
    // Holds only the id, so a receiver must have kept the request itself to know what it asked.
    struct RequestResolved {
        std::string requestID;
        bool operator==(const RequestResolved&) const = default;
    };
    // notice() and warning() keep stalled from being true without retrying; filling the struct
    // directly skips that rule.
    struct Notice {
        std::string text;
        std::optional<std::string> detail = std::nullopt;
        // A passing state the agent will try to leave by itself (a connection it tries again):
        // the next such notice replaces it.
        bool retrying = false;
        // Of a retrying notice: the agent has used up its quick retries and now only waits (for
        // the network to come back), so the turn goes nowhere by itself.
        bool stalled = false;
        // Something the agent warns of that ends nothing (a setting it ignores, say): it stays in
        // the transcript, shown once.
        bool warning = false;
        bool operator==(const Notice&) const = default;
    };
    struct MessageStart {
        std::string id;
        bool operator==(const MessageStart&) const = default;
    };
    // TextDelta and BlockStop repeat the index but not the kind, so a receiver that needs the kind
    // later must remember it from here.
    struct BlockStart {
        std::int64_t index = 0;
        BlockKind kind;
        bool operator==(const BlockStart&) const = default;
    };
    struct TextDelta {
        std::int64_t index = 0;
        std::string text;
        bool operator==(const TextDelta&) const = default;
    };
    struct BlockStop {
        std::int64_t index = 0;
        bool operator==(const BlockStop&) const = default;
    };
    struct Message {
        AgentMessage message;
        bool operator==(const Message&) const = default;
    };
    struct TurnEnded {
        TurnResult result;
        bool operator==(const TurnEnded&) const = default;
    };
    // Keeps the id because a refusal such as CodexRPC::refuse() is addressed by it.
    struct UnsupportedRequest {
        std::string requestID;
        std::string subtype;
        bool operator==(const UnsupportedRequest&) const = default;
    };
    struct BackgroundTasks {
        std::vector<BackgroundTask> tasks;
        bool operator==(const BackgroundTasks&) const = default;
    };
    struct TaskProgress {
        std::string id;
        std::string activity;
        bool operator==(const TaskProgress&) const = default;
    };
    // The outcome starts as completed, so code that fills the struct by hand must set it for any
    // other end; taskEnded() has no default for it.
    struct TaskEnded {
        std::string id;
        TaskOutcome outcome = TaskOutcome::completed;
        std::optional<std::string> summary = std::nullopt;
        bool operator==(const TaskEnded&) const = default;
    };

    using Case = std::variant<Session, Permission, Question, RequestResolved, Notice, MessageStart, BlockStart,
                              TextDelta, BlockStop, Message, TurnEnded, UnsupportedRequest, BackgroundTasks,
                              TaskProgress, TaskEnded>;
    // An event made without a value holds the first alternative, a Session with an empty id;
    // putting another type at the front of Case would change that.
    Case value;

    static AgentEvent session(std::string id, std::optional<std::string> model,
                              std::optional<std::string> permissionMode) {
        return {Session{std::move(id), std::move(model), std::move(permissionMode)}};
    }
    static AgentEvent permission(PermissionRequest request) { return {Permission{std::move(request)}}; }
    static AgentEvent question(QuestionRequest request) { return {Question{std::move(request)}}; }
    static AgentEvent requestResolved(std::string requestID) { return {RequestResolved{std::move(requestID)}}; }
    static AgentEvent notice(std::string text, std::optional<std::string> detail = std::nullopt, bool retrying = false,
                             bool stalled = false) {
        // stalled counts only together with retrying: notice(text, detail, false, true) leaves
        // both false. The values follow the field order of Notice, and the omitted warning keeps
        // its default of false.
        return {Notice{std::move(text), std::move(detail), retrying, retrying && stalled}};
    }
    static AgentEvent warning(std::string text, std::optional<std::string> detail = std::nullopt) {
        // The same type as an ordinary notice, told apart by the last field; both retry flags are
        // off because a warning is not a passing state.
        return {Notice{std::move(text), std::move(detail), false, false, true}};
    }
    static AgentEvent messageStart(std::string id) { return {MessageStart{std::move(id)}}; }
    static AgentEvent blockStart(std::int64_t index, BlockKind kind) { return {BlockStart{index, std::move(kind)}}; }
    static AgentEvent textDelta(std::int64_t index, std::string text) { return {TextDelta{index, std::move(text)}}; }
    static AgentEvent blockStop(std::int64_t index) { return {BlockStop{index}}; }
    static AgentEvent message(AgentMessage message) { return {Message{std::move(message)}}; }
    static AgentEvent turnEnded(TurnResult result) { return {TurnEnded{std::move(result)}}; }
    static AgentEvent unsupportedRequest(std::string requestID, std::string subtype) {
        return {UnsupportedRequest{std::move(requestID), std::move(subtype)}};
    }
    static AgentEvent backgroundTasks(std::vector<BackgroundTask> tasks) { return {BackgroundTasks{std::move(tasks)}}; }
    static AgentEvent taskProgress(std::string id, std::string activity) {
        return {TaskProgress{std::move(id), std::move(activity)}};
    }
    static AgentEvent taskEnded(std::string id, TaskOutcome outcome, std::optional<std::string> summary) {
        return {TaskEnded{std::move(id), outcome, std::move(summary)}};
    }

    // The pointer leads into this event, so it is good only while the event lives and value is not
    // reassigned. T must be one of the types in Case, or the call does not compile.
    template <class T>
    const T* as() const {
        return std::get_if<T>(&value);
    }

    // A new alternative needs its own operator==, or this defaulted one is deleted.
    bool operator==(const AgentEvent&) const = default;
};

} // namespace korvanta::agent
