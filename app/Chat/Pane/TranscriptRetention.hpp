#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QObject>

#include "agent/Conversation/ConversationScope.hpp"

namespace korvanta::app {

// Which chats' transcripts the chat pane keeps built: the one on screen and the one shown before
// it, so that switching back is only a change of visibility. A transcript belongs to one
// conversation of its chat: when the chat starts a new conversation or goes back to a past one
// its counter rises and it gets a fresh transcript. GUI thread only.
class TranscriptRetention {
public:
    struct ID {
        agent::ConversationScope scope;
        int conversation = 0;
        bool operator==(const ID&) const = default;
    };
    struct Slot {
        ID id;
        // The chat engine whose transcript this is (an AgentSession).
        QObject* agent = nullptr;
        bool operator==(const Slot&) const = default;
    };
    // The chat asked for: its engine, its scope and its conversation counter.
    struct Asked {
        QObject* agent = nullptr;
        agent::ConversationScope scope;
        int conversation = 0;
    };
    // The engine the project's chats hold for a scope now (nothing when none).
    using Lookup = std::function<QObject*(const agent::ConversationScope&)>;

    static constexpr std::size_t most = 2;

    // One evaluation of the pane: drops transcripts whose chat the hub no longer holds or whose
    // conversation was left, adds the asked chat's, and keeps at most two, the least recently
    // shown going first. Returns the current slot (the asked chat's; without one, the most
    // recently shown chat still kept).
    std::optional<Slot> show(const std::optional<Asked>& asked, const Lookup& current);

    // In the order first added, which is also the drawing order.
    const std::vector<Slot>& kept() const { return slots_; }
    // Least recently shown first; the last is the current one.
    const std::vector<ID>& recency() const { return recency_; }

private:
    std::vector<Slot> slots_;
    std::vector<ID> recency_;
};

} // namespace korvanta::app
