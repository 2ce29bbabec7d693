#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <QTimer>

#include "agent/Conversation/TurnResult.hpp"

namespace korvanta::app {

// Bounds a turn the agent keeps retrying by itself. Offline, Codex reports each reconnection
// and then waits for the network without end, never ending the turn. The watch starts at the
// first retry notice of a stretch without output; once the agent says it only waits, or the
// stretch has lasted `limit`, the chat gives the turn up: it asks the agent to stop, and the
// turn then ends as failed with the last retry reason. When the agent does not end it within
// `grace`, the chat ends it itself. Lives on the GUI thread inside its chat.
class RetryWatch {
public:
    static constexpr std::chrono::milliseconds defaultLimit{120000};
    static constexpr std::chrono::milliseconds defaultGrace{5000};

    // `giveUp` asks the agent to stop the turn; `overdue` ends a given-up turn the agent did not.
    RetryWatch(std::function<void()> giveUp, std::function<void()> overdue);

    void setLimits(std::chrono::milliseconds limit, std::chrono::milliseconds grace);

    // The agent retries; `reason` is what it says, `stalled` that it only waits now.
    void retrying(std::string reason, bool stalled);
    // The agent produced output: the stretch of retries is over.
    void progressed();
    // The turn ended, one way or another.
    void ended();

    // The last retry reason of the current stretch.
    const std::optional<std::string>& reason() const { return reason_; }
    // The reason the turn was given up for, once it was.
    const std::optional<std::string>& abandoned() const { return abandoned_; }

    // The turn's result as the chat shows it: a given-up turn failed with its reason, however
    // the agent ended it; any other result is unchanged.
    agent::TurnResult settle(agent::TurnResult result) const;
    // A result for a given-up turn the chat ends itself, `elapsed` after it began.
    static agent::TurnResult failed(std::string reason, std::optional<std::chrono::milliseconds> elapsed);
    // "Reconnecting... 2/5 (stream disconnected…)": the notice's text with its detail, made plain.
    static std::string reasonOf(const std::string& text, const std::optional<std::string>& detail);

private:
    void giveUp();

    std::function<void()> giveUp_;
    std::function<void()> overdue_;
    QTimer limitTimer_;
    QTimer graceTimer_;
    std::chrono::milliseconds limit_ = defaultLimit;
    std::chrono::milliseconds grace_ = defaultGrace;
    std::optional<std::string> reason_;
    std::optional<std::string> abandoned_;
};

} // namespace korvanta::app
