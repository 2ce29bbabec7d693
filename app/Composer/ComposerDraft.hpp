#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "agent/Conversation/AgentReference.hpp"
#include "agent/Conversation/MessageImage.hpp"
#include "app/Composer/ComposerToken.hpp"

namespace korvanta::app {

// What the user has typed into a chat's composer and not yet sent: text mixed with pills.
// Every derived value is computed afresh on each read.
struct ComposerDraft {
    struct Part {
        std::variant<std::string, std::shared_ptr<const ComposerToken>> value;

        static Part text(std::string text) { return {std::move(text)}; }
        static Part token(std::shared_ptr<const ComposerToken> token) { return {std::move(token)}; }

        const std::string* textValue() const { return std::get_if<std::string>(&value); }
        const ComposerToken* tokenValue() const {
            const auto* token = std::get_if<std::shared_ptr<const ComposerToken>>(&value);
            return token ? token->get() : nullptr;
        }

        // Texts by their strings, pills by identity (the same token object).
        bool operator==(const Part&) const = default;
    };

    std::vector<Part> parts;

    // The pills in draft order, repeats included.
    std::vector<std::shared_ptr<const ComposerToken>> tokens() const;
    // The prompt: texts unchanged, an image pill as its placeholder, an icon pill as its title
    // in double quotes.
    std::string text() const;
    // The icon pills' references, first appearance of each set/slug.
    std::vector<agent::AgentReference> references() const;
    // One image per distinct number, ascending by number; the first pill of a number supplies it.
    std::vector<agent::MessageImage> images() const;
    // The largest image number, 0 without image pills.
    std::int64_t highestImageNumber() const;
    // No pill, and every character of the text is white space.
    bool isBlank() const;
    // "image N" and "icon set/slug", one per distinct attachment.
    std::set<std::string> attachmentKeys() const;

    bool operator==(const ComposerDraft&) const = default;
};

} // namespace korvanta::app
