#pragma once

#include <optional>
#include <vector>

#include "agent/Conversation/ConversationScope.hpp"
#include "app/Chat/Rows/TaskActivity.hpp"
#include "core/Base/StateCoding.hpp"

namespace korvanta::app {

class AgentSession;

// What the order of the working chats reads of one chat.
struct RunningChat {
    agent::ConversationScope scope;
    // Waiting for the user's answer.
    bool asking = false;
    std::optional<Date> turnStarted;
    std::vector<TaskActivity> tasks;

    static RunningChat of(const AgentSession& chat);
};

// The order of the working chats in the session list, and since when each has been working.
class RunningOrder {
public:
    RunningOrder() = delete;

    // The turn's start, else the earliest start among the tasks still running; nothing when
    // neither tells.
    static std::optional<Date> runningSince(const RunningChat& chat);
    // True when `a` is listed before `b`: a chat waiting for an answer first; then the later
    // start (a missing one counts as the distant past); then icon chats before set chats, icon
    // chats by set id and slug, set chats by set id, in plain string order.
    static bool precedes(const RunningChat& a, const RunningChat& b);
};

} // namespace korvanta::app
