#pragma once

#include <memory>
#include <vector>

#include "agent/Conversation/ConversationScope.hpp"
#include "app/Composer/ComposerToken.hpp"
#include "app/Composer/IconDrag.hpp"

namespace korvanta {
class ProjectStore;
}

namespace korvanta::app {

class AgentHome;

// Turns icons dragged into a chat's composer into icon pills.
class IconPills {
public:
    IconPills() = delete;

    // One pill per dragged icon, in order, for the icons the open project holds. No pill for the
    // chat's own icon (an icon chat does not reference itself), and none at all without an open
    // project or store. A pill refers to the icon's image in the store and carries the
    // project's cached thumbnail of it.
    static std::vector<std::shared_ptr<const ComposerToken>> tokens(const agent::ConversationScope& scope,
                                                                    const AgentHome* home, const ProjectStore* store,
                                                                    const std::vector<IconDrag>& drags);
};

} // namespace korvanta::app
