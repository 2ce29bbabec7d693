#include "app/History/RunningOrder.hpp"

#include "app/Chat/AgentSession.hpp"

namespace korvanta::app {

RunningChat RunningChat::of(const AgentSession& chat) {
    return {chat.scope(), chat.asking(), chat.turnStarted(), chat.tasks()};
}

std::optional<Date> RunningOrder::runningSince(const RunningChat& chat) {
    if (chat.turnStarted) {
        return chat.turnStarted;
    }
    std::optional<Date> earliest;
    for (const auto& task : chat.tasks) {
        if (!task.outcome && (!earliest || task.started < *earliest)) {
            earliest = task.started;
        }
    }
    return earliest;
}

bool RunningOrder::precedes(const RunningChat& a, const RunningChat& b) {
    if (a.asking != b.asking) {
        return a.asking;
    }
    const Date distantPast = Date::min();
    const Date sinceA = runningSince(a).value_or(distantPast);
    const Date sinceB = runningSince(b).value_or(distantPast);
    if (sinceA != sinceB) {
        return sinceA > sinceB;
    }
    const bool iconA = a.scope.kind() == agent::ConversationScope::Kind::icon;
    const bool iconB = b.scope.kind() == agent::ConversationScope::Kind::icon;
    if (iconA != iconB) {
        return iconA;
    }
    if (a.scope.setID() != b.scope.setID()) {
        return a.scope.setID() < b.scope.setID();
    }
    return a.scope.slug().value_or(std::string()) < b.scope.slug().value_or(std::string());
}

} // namespace korvanta::app
