#include "agent/Claude/ClaudeEvent.hpp"

namespace korvanta::agent {

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

} // namespace

std::optional<AgentEvent> ClaudeEvent::agentEvent() const {
    using Out = std::optional<AgentEvent>;
    return std::visit(Overloaded{
                          [](const Initialized& e) -> Out {
                              return AgentEvent::session(e.sessionID, e.model, e.permissionMode);
                          },
                          [](const Result& e) -> Out { return AgentEvent::turnEnded(e.result); },
                          [](const CancelPermission& e) -> Out { return AgentEvent::requestResolved(e.requestID); },
                          [](const Notice& e) -> Out { return AgentEvent::notice(e.text, std::nullopt); },
                          [](const TaskStarted&) -> Out { return std::nullopt; },
                          [](const Ignored&) -> Out { return std::nullopt; },
                          // Every other case carries the agent event's own payload.
                          [](const auto& e) -> Out { return AgentEvent{e}; },
                      },
                      value);
}

} // namespace korvanta::agent
