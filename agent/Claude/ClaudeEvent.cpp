#include "agent/Claude/ClaudeEvent.hpp"

#include <vector>

#include "agent/Conversation/CountText.hpp"

namespace korvanta::agent {

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

} // namespace

std::string ClaudeEvent::Retry::text() const {
    std::string out = "Reconnecting... " + CountText::decimal(attempt);
    if (maxRetries) {
        out += "/" + CountText::decimal(*maxRetries);
    }
    return out;
}

std::optional<std::string> ClaudeEvent::Retry::detail() const {
    std::vector<std::string> parts;
    if (status) {
        parts.push_back("status " + CountText::decimal(*status));
    }
    if (error && !error->empty() && *error != "unknown") {
        parts.push_back(*error);
    }
    if (delayMs && *delayMs >= 0) {
        // Tenths of a second below ten seconds, whole seconds above.
        const std::int64_t tenths = (*delayMs + 50) / 100;
        std::string seconds = tenths < 100 ? CountText::decimal(tenths / 10) + "." + CountText::decimal(tenths % 10)
                                           : CountText::decimal((tenths + 5) / 10);
        parts.push_back("next try in " + seconds + " s");
    }
    if (parts.empty()) {
        return std::nullopt;
    }
    std::string out = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) {
        out += ", " + parts[i];
    }
    return out;
}

std::optional<AgentEvent> ClaudeEvent::agentEvent() const {
    using Out = std::optional<AgentEvent>;
    return std::visit(Overloaded{
                          [](const Initialized& e) -> Out {
                              return AgentEvent::session(e.sessionID, e.model, e.permissionMode);
                          },
                          [](const Result& e) -> Out { return AgentEvent::turnEnded(e.result); },
                          [](const CancelPermission& e) -> Out { return AgentEvent::requestResolved(e.requestID); },
                          [](const Notice& e) -> Out { return AgentEvent::notice(e.text, std::nullopt); },
                          [](const Retry& e) -> Out { return AgentEvent::notice(e.text(), e.detail(), true); },
                          [](const TaskStarted&) -> Out { return std::nullopt; },
                          [](const Ignored&) -> Out { return std::nullopt; },
                          // Every other case carries the agent event's own payload.
                          [](const auto& e) -> Out { return AgentEvent{e}; },
                      },
                      value);
}

} // namespace korvanta::agent
