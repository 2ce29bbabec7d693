/*
 * Looks each dragged icon up in the open project and builds its composer pill, so the result can
 * be shorter than the list of drags.
 */
#include "app/Chat/IconPills.hpp"

#include "app/Chat/AgentHome.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::app {

std::vector<std::shared_ptr<const ComposerToken>> IconPills::tokens(const agent::ConversationScope& scope,
                                                                   const AgentHome* home, const ProjectStore* store,
                                                                   const std::vector<IconDrag>& drags) {
    std::vector<std::shared_ptr<const ComposerToken>> result;
    for (const auto& drag : drags) {
        // Set and slug must both match: in a chat about "home" of one set, "home" of another set
        // still gets a pill.
        if (scope.kind() == agent::ConversationScope::Kind::icon && scope.setID() == drag.set &&
            scope.slug() == drag.slug) {
            continue;
        }
        // Both pointers are used below, so either one being null skips the icon.
        if (home == nullptr || store == nullptr) {
            continue;
        }
        auto icon = home->icon(drag.set, drag.slug);
        if (!icon) {
            continue;
        }
        agent::AgentReference reference{drag.set, drag.slug, icon->icon.title,
                                        store->iconImageURL(drag.set, drag.slug).string()};
        result.push_back(ComposerToken::make(ComposerToken::Kind::icon(std::move(reference)), home->image(drag)));
    }
    return result;
}

} // namespace korvanta::app
