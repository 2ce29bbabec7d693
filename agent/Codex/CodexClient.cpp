/*
 * Drives the request side of a Codex conversation, from the handshake to the start and
 * interruption of turns. Each request takes an id that pending_ maps to its kind, and receive uses
 * that map to route a reply to success or failure. The replies chain the opening: initialize leads
 * to the config read, which leads to starting or resuming a thread, which releases a queued turn.
 * A failed config read or resume falls back and carries on, while a failed initialize or thread
 * start ends in fail. Calls made too early are remembered in queued_ and interruptWaiting_ until
 * the ids they need arrive.
 */
#include "agent/Codex/CodexClient.hpp"

#include <algorithm>

#include "agent/Conversation/JSONMembers.hpp"
#include "agent/Codex/CodexLaunch.hpp"
#include "agent/Codex/CodexRPC.hpp"

namespace korvanta::agent {

namespace {

using json = nlohmann::json;

TurnResult errorResult(std::string text) {
    TurnResult result;
    result.subtype = "error";
    result.isError = true;
    result.text = std::move(text);
    return result;
}

} // namespace

CodexClient::CodexClient(Settings settings) : settings_(std::move(settings)) {}

// Ids count up from 0 and are recorded as they are handed out, so the reply finds its kind
// whenever it comes.
std::int64_t CodexClient::takeID(Method method) {
    std::int64_t id = nextID_++;
    pending_[id] = method;
    return id;
}

std::string CodexClient::start() { return CodexRPC::initialize(takeID(Method::initialize), settings_.version); }

std::optional<std::string> CodexClient::send(const std::string& text, const std::vector<std::string>& imagePaths) {
    // Set even when the turn is only queued, so that interrupt and fail treat it as a turn that
    // must be ended.
    turnOpen_ = true;
    Turn turn{text, imagePaths};
    if (ready_ && !failed_ && threadID_) {
        return turnLine(turn, *threadID_);
    }
    queued_ = std::move(turn);
    return std::nullopt;
}

std::string CodexClient::turnLine(const Turn& turn, const std::string& thread) {
    std::int64_t id = takeID(Method::turnStart);
    std::string line = CodexRPC::turnStart(id, thread, turn.text, turn.imagePaths, settings_.context);
    // Remembers which request carried the context; it counts as delivered only when the reply with
    // this id succeeds.
    if (settings_.context) {
        contextSent_ = ContextSent{id, *settings_.context};
    }
    // The context goes out with one turn only. It is cleared after the line is built, since the
    // line reads it.
    settings_.context.reset();
    // With the old id gone, an interrupt waits for the new turn's id instead of naming the
    // previous turn.
    turnID_.reset();
    usage_.reset();
    return line;
}

// Nothing returned means either that no turn is open or that the interrupt is held back. A held
// one goes out through sendWaitingInterrupt, or cancels a turn that is still queued when the
// thread opens.
std::optional<std::string> CodexClient::interrupt() {
    if (!turnOpen_) {
        return std::nullopt;
    }
    if (threadID_ && turnID_) {
        return CodexRPC::turnInterrupt(takeID(Method::turnInterrupt), *threadID_, *turnID_);
    }
    interruptWaiting_ = true;
    return std::nullopt;
}

void CodexClient::sendWaitingInterrupt(std::vector<std::string>& writes) {
    if (interruptWaiting_ && threadID_ && turnID_) {
        // Cleared before writing, because both the turn/start reply and the turn/started
        // notification call this and the interrupt must go out once.
        interruptWaiting_ = false;
        writes.push_back(CodexRPC::turnInterrupt(takeID(Method::turnInterrupt), *threadID_, *turnID_));
    }
}

std::optional<CodexClient::Delivered> CodexClient::takeDelivered() {
    auto value = std::move(delivered_);
    // Moving from an optional leaves it engaged, so without the reset the next call would report a
    // delivery again.
    delivered_.reset();
    return value;
}

void CodexClient::closeTurn() {
    turnOpen_ = false;
    turnID_.reset();
    usage_.reset();
    // A held interrupt belongs to the turn that just ended and must not stop the next one.
    interruptWaiting_ = false;
}

// The notice shows text with detail beneath it, while an open turn ends with detail as its error,
// or with text when there is no detail.
void CodexClient::fail(std::string text, std::optional<std::string> detail, std::vector<AgentEvent>& events) {
    failed_ = true;
    events.push_back(AgentEvent::notice(text, detail));
    queued_.reset();
    if (turnOpen_) {
        events.push_back(AgentEvent::turnEnded(errorResult(detail ? *detail : text)));
        closeTurn();
    }
}

bool CodexClient::pagesHistories() const {
    if (!serverVersion_) {
        return false;
    }
    std::vector<int> version = *serverVersion_;
    // Padding makes the comparison even: {0, 166} becomes {0, 166, 0} and qualifies, {0, 165, 9}
    // does not. Parts after the third are cut off. An unknown version counts as too old.
    version.resize(3, 0);
    return !std::lexicographical_compare(version.begin(), version.end(), std::begin(pagedHistories),
                                         std::end(pagedHistories));
}

// Reached after the config read, whether it succeeded or not, and again after a failed resume. By
// then settings_.resume must be cleared, or the same resume would be sent again.
void CodexClient::openThread(std::vector<AgentEvent>& events, std::vector<std::string>& writes) {
    if (settings_.resume && !CodexLaunch::isThreadID(*settings_.resume)) {
        // A stored id that is no plain token never reaches the server; the chat goes on in a new thread.
        events.push_back(AgentEvent::notice(std::string(resumeFailed), std::nullopt));
        settings_.resume.reset();
        // A new thread receives settings_.instructions when it starts, so the context meant for
        // the resumed thread is dropped.
        settings_.context.reset();
    }
    if (settings_.resume) {
        // The first model found wins: the chat's own, then the one in the Codex config, then the
        // default. A new thread is given only the chat's own.
        std::optional<std::string> model = settings_.model;
        if (!model) {
            model = configModel_;
        }
        if (!model) {
            model = settings_.defaultModel;
        }
        // A server that pages histories would send the whole one back (and warn that it is
        // deprecated); the chat reads the history on its own.
        JSONValue params =
            CodexLaunch::threadResume(*settings_.resume, settings_.cwd, model, mcpServers_, pagesHistories());
        writes.push_back(CodexRPC::threadResume(takeID(Method::threadResume), params));
        return;
    }
    JSONValue params = CodexLaunch::threadStart(settings_.cwd, settings_.model, settings_.instructions, mcpServers_);
    writes.push_back(CodexRPC::threadStart(takeID(Method::threadStart), params));
}

void CodexClient::receive(std::string_view line, std::vector<AgentEvent>& events, std::vector<std::string>& writes) {
    std::optional<json> parsed = JSONMembers::parse(line);
    if (!parsed || !parsed->is_object()) {
        return;
    }
    const json& message = *parsed;
    // The method is tested before the id because the server's own requests carry ids too, and one
    // could equal an id in pending_.
    if (auto method = JSONMembers::string(message, "method")) {
        const json& params = JSONMembers::objectOrEmpty(message, "params");
        if (const json* id = JSONMembers::member(message, "id")) {
            if (auto key = CodexRPC::requestKey(id)) {
                serverRequest(*method, *key, params, events, writes);
            }
            return;
        }
        notification(*method, params, events, writes);
        return;
    }
    const json* idMember = JSONMembers::member(message, "id");
    if (!idMember || !idMember->is_number()) {
        return;
    }
    // Our ids are whole numbers; a fractional or out-of-range one names no request.
    std::optional<std::int64_t> id = JSONValue(*idMember).int_();
    if (!id) {
        return;
    }
    auto entry = pending_.find(*id);
    if (entry == pending_.end()) {
        return;
    }
    // Copied out before erase invalidates the iterator. Erasing before the dispatch means a second
    // reply with the same id finds nothing and is ignored.
    Method method = entry->second;
    pending_.erase(entry);
    if (const json* error = JSONMembers::object(message, "error")) {
        failure(method, *id, JSONMembers::string(*error, "message").value_or(""), events, writes);
        return;
    }
    success(method, *id, JSONMembers::objectOrEmpty(message, "result"), events, writes);
}

void CodexClient::success(Method method, std::int64_t id, const json& result, std::vector<AgentEvent>& events,
                          std::vector<std::string>& writes) {
    switch (method) {
    case Method::initialize:
        // Stored now because openThread later asks pagesHistories, which reads it.
        serverVersion_ = CodexRPC::serverVersion(result);
        writes.push_back(CodexRPC::initialized());
        writes.push_back(CodexRPC::configRead(takeID(Method::configRead), settings_.cwd));
        return;
    case Method::configRead: {
        mcpServers_.clear();
        configModel_.reset();
        if (const json* config = JSONMembers::object(result, "config")) {
            if (const json* servers = JSONMembers::object(*config, "mcp_servers")) {
                for (const auto& [name, value] : servers->items()) {
                    mcpServers_.push_back(name);
                }
                std::sort(mcpServers_.begin(), mcpServers_.end());
            }
            configModel_ = JSONMembers::string(*config, "model");
        }
        // Opening waits for this reply because both thread requests pass on the server names just
        // collected.
        openThread(events, writes);
        return;
    }
    case Method::threadStart:
    case Method::threadResume: {
        const json* thread = JSONMembers::object(result, "thread");
        std::optional<std::string> startedID = thread ? JSONMembers::string(*thread, "id") : std::nullopt;
        if (!startedID) {
            fail(std::string(noThread), std::nullopt, events);
            return;
        }
        threadID_ = *startedID;
        ready_ = true;
        if (method == Method::threadStart) {
            // Only a new thread was sent the instructions. A resumed one keeps settings_.context,
            // which turnLine attaches to its first turn.
            delivered_ = Delivered{*startedID, settings_.instructions};
            settings_.context.reset();
        }
        events.push_back(AgentEvent::session(*startedID, JSONMembers::string(result, "model"), std::nullopt));
        if (queued_) {
            Turn turn = std::move(*queued_);
            queued_.reset();
            // If the user interrupted while the turn was queued, it is not sent at all; the chat
            // sees it end as interrupted, not as an error.
            if (!interruptWaiting_) {
                writes.push_back(turnLine(turn, *threadID_));
            } else {
                interruptWaiting_ = false;
                TurnResult interrupted;
                interrupted.subtype = "interrupted";
                interrupted.isError = false;
                interrupted.terminalReason = "interrupted";
                events.push_back(AgentEvent::turnEnded(std::move(interrupted)));
                closeTurn();
            }
        }
        return;
    }
    case Method::turnStart: {
        if (contextSent_ && contextSent_->id == id && threadID_) {
            delivered_ = Delivered{*threadID_, contextSent_->text};
        }
        // The turn/started notification may have arrived first and set the id already.
        if (!turnID_) {
            if (const json* turn = JSONMembers::object(result, "turn")) {
                turnID_ = JSONMembers::string(*turn, "id");
            }
        }
        sendWaitingInterrupt(writes);
        return;
    }
    case Method::turnInterrupt:
        // The reply itself ends nothing; the turn stays open until turn/completed arrives.
        return;
    }
}

void CodexClient::failure(Method method, std::int64_t id, const std::string& message, std::vector<AgentEvent>& events,
                          std::vector<std::string>& writes) {
    switch (method) {
    case Method::threadResume:
        events.push_back(AgentEvent::notice(std::string(resumeFailed), message));
        settings_.resume.reset();
        settings_.context.reset();
        openThread(events, writes);
        return;
    // The config is optional: the thread opens without server names or a configured model.
    case Method::configRead:
        mcpServers_.clear();
        configModel_.reset();
        openThread(events, writes);
        return;
    case Method::turnStart:
        if (contextSent_ && contextSent_->id == id) {
            contextSent_.reset();
        }
        // Only this turn ends. failed_ stays false and the thread stays open, so the next send can
        // start another turn.
        events.push_back(AgentEvent::turnEnded(errorResult(message)));
        closeTurn();
        return;
    case Method::turnInterrupt:
        return;
    // Without a handshake or a new thread there is nothing left to fall back to, so the whole
    // client is marked failed.
    case Method::initialize:
    case Method::threadStart:
        fail(std::string(couldNotStart), message, events);
        return;
    }
}

} // namespace korvanta::agent
