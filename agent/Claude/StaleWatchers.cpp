/*
 * Sorts background tasks into watchers and others by matching a task's start to an earlier Monitor
 * tool call, then picks the watchers to stop when a result arrives. Events must come in stream
 * order, since the tool call has to be known before its task starts and the live list before the
 * result. Ties are worked out again whenever a task's kind or the live list changes.
 */
#include "agent/Claude/StaleWatchers.hpp"

namespace korvanta::agent {

namespace {

constexpr const char* monitor = "Monitor";

} // namespace

std::vector<std::string> StaleWatchers::take(ClaudeEvent& event) {
    if (const auto* start = event.as<ClaudeEvent::BlockStart>()) {
        if (const auto* tool = start->kind.as<AgentEvent::BlockKind::ToolUse>(); tool != nullptr && tool->name == monitor) {
            monitorCalls_.insert(tool->id);
        }
    } else if (const auto* message = event.as<ClaudeEvent::Message>()) {
        for (const auto& block : message->message.blocks) {
            if (const auto* tool = block.as<AgentBlock::ToolUse>(); tool != nullptr && tool->name == monitor) {
                monitorCalls_.insert(tool->id);
            }
        }
    } else if (const auto* started = event.as<ClaudeEvent::TaskStarted>()) {
        bool watcher = started->toolUseID && monitorCalls_.erase(*started->toolUseID) > 0;
        // False is stored too: a task known to be no watcher counts as company, while one missing
        // from the map does not.
        isWatcher_[started->id] = watcher;
        noteCompany();
    } else if (const auto* tasks = event.as<ClaudeEvent::BackgroundTasks>()) {
        live_.clear();
        for (const auto& task : tasks->tasks) {
            live_.push_back(task.id);
        }
        noteCompany();
    } else if (const auto* ended = event.as<ClaudeEvent::TaskEnded>()) {
        isWatcher_.erase(ended->id);
        tied_.erase(ended->id);
        // Only a stop asked for here is turned into a completion; any other outcome passes
        // unchanged.
        if (stopped_.erase(ended->id) > 0 && ended->outcome == TaskOutcome::stopped) {
            event = ClaudeEvent::taskEnded(ended->id, TaskOutcome::completed, ended->summary);
        }
    } else if (event.as<ClaudeEvent::Result>() != nullptr) {
        if (live_.empty()) {
            return {};
        }
        for (const auto& id : live_) {
            auto known = isWatcher_.find(id);
            // A single live task of another or unknown kind holds back every stop.
            if (known == isWatcher_.end() || !known->second) {
                return {};
            }
        }
        std::vector<std::string> stale;
        for (const auto& id : live_) {
            // With watcher A and another task B live, A becomes tied; once the live list is A
            // alone, the next result returns A. stopped_ keeps later results from returning it
            // again.
            if (tied_.count(id) > 0 && stopped_.count(id) == 0) {
                stopped_.insert(id);
                stale.push_back(id);
            }
        }
        return stale;
    }
    return {};
}

// A tie outlasts the company that made it and goes only when the watcher ends.
void StaleWatchers::noteCompany() {
    bool company = false;
    for (const auto& id : live_) {
        auto known = isWatcher_.find(id);
        company = company || (known != isWatcher_.end() && !known->second);
    }
    if (!company) {
        return;
    }
    for (const auto& id : live_) {
        auto known = isWatcher_.find(id);
        if (known != isWatcher_.end() && known->second) {
            tied_.insert(id);
        }
    }
}

} // namespace korvanta::agent
