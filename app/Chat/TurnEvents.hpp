#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/Conversation/AgentEvent.hpp"

namespace korvanta::app {

class AgentSession;

// Carries the current agent's events into its chat: prose streamed into rows and flushed on a
// short timer, permission cards (answered at once where the policy or an earlier "always allow"
// lets the request through) and question cards, notices and the retry watch, background tasks,
// the turn's end with its built packages and footer, and the process's exit. Lives inside its
// chat, which drops events of hosts that are no longer current before they get here.
class TurnEvents {
public:
    explicit TurnEvents(AgentSession& chat) : chat_(chat) {}

    TurnEvents(const TurnEvents&) = delete;
    TurnEvents& operator=(const TurnEvents&) = delete;

    void handle(const agent::AgentEvent& event);
    void exited(std::int32_t status, const std::string& stderrText);
    void finish(const agent::TurnResult& reported);
    void endTurn(bool interrupted);
    void flushText();
    void withdraw(const std::string& requestID);
    void updateTasks(const std::vector<agent::BackgroundTask>& reported);
    void taskEnded(const std::string& id, agent::TaskOutcome outcome, const std::optional<std::string>& summary);
    // The agent retries without end: it is asked to stop the turn, which then ends as failed.
    void abandonTurn();
    // The agent did not end a given-up turn: the chat ends it and lets the process go.
    void endAbandonedTurn();

private:
    void decidePermission(const agent::PermissionRequest& request);
    void scheduleFlush();
    // Shows an error message the turn's notices held back, when there is one.
    void showHeld(std::optional<agent::AgentMessage> message);

    AgentSession& chat_;
    bool flushScheduled_ = false;
};

} // namespace korvanta::app
