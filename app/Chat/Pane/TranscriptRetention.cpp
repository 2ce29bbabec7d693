#include "app/Chat/Pane/TranscriptRetention.hpp"

#include <algorithm>

namespace korvanta::app {

std::optional<TranscriptRetention::Slot> TranscriptRetention::show(const std::optional<Asked>& asked,
                                                                   const Lookup& current) {
    std::erase_if(slots_, [&](const Slot& slot) { return current(slot.id.scope) != slot.agent; });
    if (asked) {
        const ID id{asked->scope, asked->conversation};
        std::erase_if(slots_, [&](const Slot& slot) {
            return slot.id.scope == id.scope && slot.id.conversation != id.conversation;
        });
        if (std::ranges::none_of(slots_, [&](const Slot& slot) { return slot.id == id; })) {
            slots_.push_back(Slot{id, asked->agent});
        }
        std::erase(recency_, id);
        recency_.push_back(id);
    }
    std::erase_if(recency_, [&](const ID& id) {
        return std::ranges::none_of(slots_, [&](const Slot& slot) { return slot.id == id; });
    });
    while (slots_.size() > most && !recency_.empty()) {
        const ID oldest = recency_.front();
        recency_.erase(recency_.begin());
        std::erase_if(slots_, [&](const Slot& slot) { return slot.id == oldest; });
    }
    if (recency_.empty()) {
        return std::nullopt;
    }
    const auto found = std::ranges::find_if(slots_, [&](const Slot& slot) { return slot.id == recency_.back(); });
    return found == slots_.end() ? std::nullopt : std::optional<Slot>(*found);
}

} // namespace korvanta::app
