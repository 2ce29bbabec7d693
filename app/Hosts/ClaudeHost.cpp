/*
 * Drives one child process that talks in lines. Lines from the child are decoded, update the turn
 * and background flags, and go on as agent events; calls from the chat become ClaudeStream lines
 * written to the child. Both directions share the turn flag: sending opens a turn, and a decoded
 * result closes it.
 */
#include "app/Hosts/ClaudeHost.hpp"

#include "agent/Claude/ClaudeStream.hpp"
#include "core/Base/TextRules.hpp"
#include "core/Base/UUID.hpp"

namespace korvanta::app {

namespace {

std::string lowerUUID() { return TextRules::lowercased(UUID::make()); }

} // namespace

std::shared_ptr<ClaudeHost> ClaudeHost::make(const std::filesystem::path& executable, const std::filesystem::path& cwd,
                                             std::vector<std::string> arguments, Environment environment,
                                             LineProcess::OnEvent onEvent, LineProcess::OnExit onExit,
                                             QObject* receiver) {
    std::shared_ptr<ClaudeHost> host(new ClaudeHost());
    // The callbacks hold the host weakly because the host owns lines_: a strong capture would let
    // the two keep each other alive.
    std::weak_ptr<ClaudeHost> weak = host;
    host->lines_ = LineProcess::make(
        executable, std::move(arguments), std::move(environment), cwd,
        [weak](std::string_view line, std::vector<agent::AgentEvent>& events) {
            // Once the host is gone, lines are read and dropped.
            if (auto self = weak.lock()) {
                if (auto event = self->decode(line)) {
                    events.push_back(std::move(*event));
                }
            }
        },
        [weak] {
            if (auto self = weak.lock()) {
                // decode() clears these flags only on a line from the child, and a turn cut short
                // brings no such line.
                self->turn_.store(false);
                self->background_.store(false);
            }
        },
        std::move(onEvent), std::move(onExit), receiver);
    return host;
}

std::optional<agent::AgentEvent> ClaudeHost::decode(std::string_view line) {
    agent::ClaudeEvent event = agent::ClaudeStream::decode(line);
    // Each task taken for this event gets its own stop request under a fresh id, before the event
    // is passed on.
    for (const auto& task : watchers_.take(event)) {
        writeLine(agent::ClaudeStream::stopTask(task, lowerUUID()));
    }
    // An Initialized event opens a turn too, so one that did not begin with sendTurn() still
    // counts. A Result leaves background_ alone: with two tasks listed it stays true after the
    // turn, until an empty list arrives.
    if (event.as<agent::ClaudeEvent::Initialized>() != nullptr) {
        turn_.store(true);
    } else if (event.as<agent::ClaudeEvent::Result>() != nullptr) {
        turn_.store(false);
    } else if (const auto* tasks = event.as<agent::ClaudeEvent::BackgroundTasks>()) {
        background_.store(!tasks->tasks.empty());
    }
    // May be empty; the caller then queues nothing, though the flags above have already changed.
    return event.agentEvent();
}

void ClaudeHost::writeLine(const std::optional<std::string>& line) {
    if (line) {
        lines_->write(*line);
    }
}

std::int32_t ClaudeHost::processIdentifier() const { return lines_->processIdentifier(); }

bool ClaudeHost::isRunning() const { return lines_->isRunning(); }

void ClaudeHost::send(const std::string& text, const std::vector<agent::MessageImage>& images) {
    sendTurn(text, images);
}

void ClaudeHost::sendTurn(const std::string& text, const std::vector<agent::MessageImage>& images) {
    // Set before writing: stored afterwards, it could overwrite the false from a Result that had
    // already come back.
    turn_.store(true);
    if (images.empty()) {
        writeLine(agent::ClaudeStream::userMessage(text, {}));
        return;
    }
    // The base64 payload is encoded on the writer thread.
    lines_->write([text, images]() -> std::string {
        // Works on captured copies, since the caller's references may be gone by the time this
        // runs.
        return agent::ClaudeStream::userMessage(text, images).value_or(std::string());
    });
}

void ClaudeHost::answer(const agent::PermissionRequest& request, PermissionCard::Answer answer) {
    switch (answer) {
    case PermissionCard::Answer::allowed:
        writeLine(agent::ClaudeStream::allow(request, false, std::nullopt));
        break;
    case PermissionCard::Answer::alwaysAllowed:
        writeLine(agent::ClaudeStream::allow(request, true, std::string("session")));
        break;
    case PermissionCard::Answer::denied:
        writeLine(agent::ClaudeStream::deny(request, deniedMessage));
        break;
    // A withdrawn request gets no reply.
    case PermissionCard::Answer::withdrawn:
        break;
    }
}

void ClaudeHost::answer(const agent::QuestionRequest& request, const QuestionCard::Answer& answer) {
    if (const auto* answered = answer.as<QuestionCard::Answer::Answered>()) {
        writeLine(agent::ClaudeStream::answer(request, answered->answers));
    } else if (answer.as<QuestionCard::Answer::Declined>() != nullptr) {
        writeLine(agent::ClaudeStream::decline(request));
    }
}

void ClaudeHost::refuse(const std::string& requestID, const std::string& subtype) {
    writeLine(agent::ClaudeStream::refuse(requestID, subtype));
}

// Leaves turn_ as it is: the turn counts as open until a Result is decoded or the process callback
// clears it.
void ClaudeHost::interrupt() { writeLine(agent::ClaudeStream::interrupt(lowerUUID())); }

void ClaudeHost::terminate() { lines_->terminate(); }

void ClaudeHost::whenExited(double timeout, QObject* receiver, std::function<void()> done) {
    lines_->whenExited(timeout, receiver, std::move(done));
}

} // namespace korvanta::app
