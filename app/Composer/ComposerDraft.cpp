/*
 * Derives from a draft's list of parts what is needed to send it: the prompt, the icon references,
 * the images and the attachment keys. Each method walks the parts in order and stores nothing, so
 * results follow the parts as they are at the call. Repeated pills stay in the prompt and in
 * tokens, but count once in references, images and attachmentKeys.
 */
#include "app/Composer/ComposerDraft.hpp"

#include <algorithm>
#include <map>

#include "core/Base/TextRules.hpp"

namespace korvanta::app {

using Kind = ComposerToken::Kind;

std::vector<std::shared_ptr<const ComposerToken>> ComposerDraft::tokens() const {
    std::vector<std::shared_ptr<const ComposerToken>> result;
    for (const Part& part : parts) {
        if (const auto* token = std::get_if<std::shared_ptr<const ComposerToken>>(&part.value)) {
            result.push_back(*token);
        }
    }
    return result;
}

// The parts "see ", an icon titled Home and " now" give: see "Home" now. Quotes inside a title are
// not escaped. A pill that is no image is taken to be an icon, so another kind would need its own
// branch before that one.
std::string ComposerDraft::text() const {
    std::string result;
    for (const Part& part : parts) {
        if (const std::string* text = part.textValue()) {
            result += *text;
        } else if (const ComposerToken* token = part.tokenValue()) {
            if (const auto* image = token->kind().as<Kind::Image>()) {
                result += agent::MessageImage::placeholder(image->number);
            } else {
                result += "\"" + token->kind().as<Kind::Icon>()->reference.title + "\"";
            }
        }
    }
    return result;
}

std::vector<agent::AgentReference> ComposerDraft::references() const {
    std::vector<agent::AgentReference> result;
    std::set<std::string> seen;
    for (const Part& part : parts) {
        const ComposerToken* token = part.tokenValue();
        const auto* icon = token ? token->kind().as<Kind::Icon>() : nullptr;
        // The insertion succeeds only for the first pill of a set and slug, which keeps the
        // references in draft order.
        if (icon && seen.insert(icon->reference.set + "/" + icon->reference.slug).second) {
            result.push_back(icon->reference);
        }
    }
    return result;
}

std::vector<agent::MessageImage> ComposerDraft::images() const {
    // The map sorts by number, and emplace leaves an existing entry alone: pills 3, 1, 3 give
    // images 1 and 3, the latter from the first pill. Its pointers lead into tokens that the parts
    // keep alive.
    std::map<std::int64_t, const agent::MessageImage*> byNumber;
    for (const Part& part : parts) {
        const ComposerToken* token = part.tokenValue();
        if (const auto* image = token ? token->kind().as<Kind::Image>() : nullptr) {
            byNumber.emplace(image->number, &image->image);
        }
    }
    std::vector<agent::MessageImage> result;
    result.reserve(byNumber.size());
    for (const auto& [number, image] : byNumber) {
        result.push_back(*image);
    }
    return result;
}

std::int64_t ComposerDraft::highestImageNumber() const {
    std::int64_t highest = 0;
    for (const Part& part : parts) {
        const ComposerToken* token = part.tokenValue();
        if (const auto* image = token ? token->kind().as<Kind::Image>() : nullptr) {
            highest = std::max(highest, image->number);
        }
    }
    return highest;
}

// A draft without parts is blank. One pill is enough to make it not blank, even among spaces.
bool ComposerDraft::isBlank() const {
    for (const Part& part : parts) {
        const std::string* text = part.textValue();
        if (text == nullptr) {
            return false;
        }
        for (char32_t scalar : TextRules::scalars(*text)) {
            if (!TextRules::isWhiteSpace(scalar)) {
                return false;
            }
        }
    }
    return true;
}

std::set<std::string> ComposerDraft::attachmentKeys() const {
    std::set<std::string> keys;
    for (const Part& part : parts) {
        if (const ComposerToken* token = part.tokenValue()) {
            keys.insert(token->attachmentKey());
        }
    }
    return keys;
}

} // namespace korvanta::app
