#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include <QVariant>

#include "agent/Conversation/ConversationScope.hpp"
#include "app/Composer/IconDrag.hpp"
#include "core/Store/IconSet.hpp"
#include "core/Store/IconSnapshot.hpp"
#include "core/Base/StateCoding.hpp"

namespace korvanta::app {

// The open project that owns a chat's hub, as the chat engine sees it.
class AgentHome {
public:
    virtual ~AgentHome() = default;
    // Marks the scope's icon or set as busy or idle.
    virtual void agentBusyChanged(const agent::ConversationScope& scope, bool busy) = 0;
    // Whether one of the project's render jobs started by that process still runs; nothing while
    // the project has not been loaded yet.
    virtual std::optional<bool> hasRunningJobs(std::int32_t hostPID) const = 0;
    // The keys "set/slug" of the icons whose builds changed at or after the date.
    virtual std::set<std::string> iconsWithBuilds(Date since) const = 0;
    // The model chosen for Claude Code and for Codex (nothing: the agent's default); setting one
    // stores it.
    virtual std::optional<std::string> preferredModel() const = 0;
    virtual void setPreferredModel(const std::optional<std::string>& model) = 0;
    virtual std::optional<std::string> preferredCodexModel() const = 0;
    virtual void setPreferredCodexModel(const std::optional<std::string>& model) = 0;
    // The loaded icon of the set with the slug; nothing when the project has no such icon.
    virtual std::optional<IconSnapshot> icon(const std::string& set, const std::string& slug) const = 0;
    // The loaded set of that id, archived sets included; nothing when the project has none.
    virtual std::optional<IconSet> set(const std::string& id) const = 0;
    // The cached thumbnail of a dragged icon (a QImage); empty when none is cached. Never starts
    // a load.
    virtual QVariant image(const IconDrag& drag) const {
        (void)drag;
        return {};
    }
};

} // namespace korvanta::app
