#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/Conversation/AgentMessage.hpp"
#include "agent/Conversation/TurnResult.hpp"
#include "app/Chat/ChatRows.hpp"

namespace korvanta::app {

// What a turn shows of the agent's troubles, shown once each: a notice of a passing state (a
// connection the agent tries again) replaces the turn's previous one and goes once the agent
// produces output or the turn ends; a warning (of the agent's start-up, say: a setting it
// ignores) stays in the transcript, shown once in the conversation; an error the agent also
// wrote as a reply, as a notice or as a warning is left to the turn's footer when the result
// carries the same text. Text from outside is made plain first (OutsideText). A plain value
// without Qt over the chat's rows.
class TurnNotices {
public:
    // A notice row for outside text.
    static AgentRow::Kind notice(const std::string& text, const std::optional<std::string>& detail);

    // The agent reports a notice: a `retrying` one takes the place of the previous one of the
    // turn; any other is added (and remembered, in case the result repeats it).
    void report(ChatRows& rows, const std::string& text, const std::optional<std::string>& detail, bool retrying);
    // The agent warns of something that ends nothing: a row of its own that stays, beside any
    // other such warning; a warning shown before in the conversation adds nothing (the agent
    // repeats its start-up warnings when a turn begins and whenever it starts again).
    void warn(ChatRows& rows, const std::string& text, const std::optional<std::string>& detail);
    // The agent produced output: the passing notice goes.
    void output(ChatRows& rows);
    // The texts of the warnings that show as rows, in their order.
    std::vector<std::string> warnings(const ChatRows& rows) const;

    // An assistant message made out of an API error waits for the turn's result. A message held
    // already is handed back to be shown.
    std::optional<agent::AgentMessage> hold(agent::AgentMessage message);
    // The held message, to be shown now (the turn goes on); nothing when none is held.
    std::optional<agent::AgentMessage> release();

    // The turn ended with `result`: the passing notice goes; a held message or the last notice
    // whose text the result's error repeats is dropped, and so is a warning whose detail (else
    // its text) the error holds. Returns a held message the result does not repeat, to be shown
    // before the footer.
    std::optional<agent::AgentMessage> finish(ChatRows& rows, const agent::TurnResult& result);
    // The turn ended without a result: the passing notice goes; a held message is handed back.
    std::optional<agent::AgentMessage> end(ChatRows& rows);

    // The conversation starts again.
    void clear();

    const std::optional<std::string>& retryRow() const { return retryRow_; }

private:
    // Rows are remembered by id: ids stay while indexes move.
    static std::optional<std::size_t> find(const ChatRows& rows, const std::string& id);
    void dropRetry(ChatRows& rows);

    std::optional<std::string> retryRow_;
    // The rows of the warnings shown, and every warning shown in the conversation.
    std::vector<std::string> warningRows_;
    std::vector<AgentRow::Kind> warned_;
    // The last notice the agent reported in this turn, with its text.
    std::optional<std::pair<std::string, std::string>> lastNotice_;
    std::optional<std::string> lastDetail_;
    std::optional<agent::AgentMessage> held_;
};

} // namespace korvanta::app
