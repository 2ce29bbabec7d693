#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/Conversation/ConversationScope.hpp"

namespace korvanta {
class ProjectStore;
}

namespace korvanta::agent {

// The facts about one chat that its system prompt tells the agent: the project, the set, its
// icons and, for an icon's chat, that icon.
struct ConversationContext {
    ConversationScope scope;
    std::string projectRoot;
    std::string setTitle;
    std::string setFolder;
    std::vector<std::string> slugs;
    std::optional<std::string> iconTitle;
    std::optional<std::string> iconImage;

    // The context read from the store; throws the store's StoreError.
    static ConversationContext load(const ConversationScope& scope, const ProjectStore& store);

    // Slugs beyond this many are only counted in the paragraph.
    static constexpr std::size_t listedSlugs = 200;

    // One paragraph about the chat, without line breaks.
    std::string text() const;
    // The skill's text (trailing white space cut), the reply style, and the chat's paragraph.
    static std::string systemPrompt(std::string_view skill, const ConversationContext& context);

    bool operator==(const ConversationContext&) const = default;
};

} // namespace korvanta::agent
