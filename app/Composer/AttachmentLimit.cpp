#include "app/Composer/AttachmentLimit.hpp"

#include <algorithm>
#include <set>

namespace korvanta::app {

std::optional<std::string> AttachmentLimit::note(int count, std::string_view noun) {
    if (count <= 0) {
        return std::nullopt;
    }
    std::string text = std::to_string(count) + " " + std::string(noun) + (count == 1 ? " was" : "s were");
    return text + " left out. A message takes " + std::to_string(limit) + " images at most.";
}

AttachmentLimit::Admitted AttachmentLimit::admit(const ComposerDraft& draft, int loading,
                                                 const std::vector<std::shared_ptr<const ComposerToken>>& tokens) {
    std::set<std::string> present = draft.attachmentKeys();
    Admitted result;
    for (const auto& token : tokens) {
        if (!token) {
            continue;
        }
        std::string key = token->attachmentKey();
        if (!present.contains(key)) {
            if (static_cast<int>(present.size()) + loading >= limit) {
                continue;
            }
            present.insert(std::move(key));
        }
        result.tokens.push_back(token);
    }
    result.leftOut = static_cast<int>(tokens.size() - result.tokens.size());
    return result;
}

AttachmentLimit::Fitted AttachmentLimit::fit(const ComposerDraft& draft, int loading,
                                             const std::vector<ComposerDraft::Part>& parts) {
    std::set<std::string> present = draft.attachmentKeys();
    Fitted result;
    for (const auto& part : parts) {
        const ComposerToken* token = part.tokenValue();
        if (token == nullptr) {
            if (part.textValue() != nullptr) {
                result.draft.parts.push_back(part);
            }
            continue;
        }
        std::string key = token->attachmentKey();
        if (present.contains(key)) {
            result.draft.parts.push_back(part);
        } else if (static_cast<int>(present.size()) + loading < limit) {
            present.insert(std::move(key));
            result.draft.parts.push_back(part);
        } else {
            ++result.leftOut;
        }
    }
    return result;
}

int AttachmentLimit::room(const ComposerDraft& draft, int loading, int count) {
    int free = std::max(0, limit - static_cast<int>(draft.attachmentKeys().size()) - loading);
    return std::clamp(count, 0, free);
}

bool AttachmentLimit::pillRemoved(const ComposerDraft& before, const ComposerDraft& after) {
    return after.attachmentKeys().size() < before.attachmentKeys().size();
}

} // namespace korvanta::app
