#include "app/Composer/ImageNumbering.hpp"

#include <algorithm>
#include <map>

#include "agent/Conversation/MessageImage.hpp"

namespace korvanta::app {

void ImageNumbering::noteSent(const std::string& text) {
    for (const auto& placeholder : agent::MessageImage::placeholders(text)) {
        sent_ = std::max<std::int64_t>(sent_, placeholder.number);
    }
}

void ImageNumbering::noteHandedOut(std::int64_t number) { last_ = std::max(last_, number); }

std::int64_t ImageNumbering::next(std::int64_t draftHighest) {
    last_ = std::max({last_, sent_, draftHighest}) + 1;
    return last_;
}

void ImageNumbering::reset() {
    sent_ = 0;
    last_ = 0;
}

std::vector<ComposerDraft::Part> ImageNumbering::distinct(
    const std::vector<ComposerDraft::Part>& parts, const std::vector<std::shared_ptr<const ComposerToken>>& alongside,
    std::int64_t draftHighest) {
    using Image = ComposerToken::Kind::Image;
    // Which pill holds each number; the first one keeps it. Pills are told apart by identity.
    std::map<std::int64_t, const ComposerToken*> numbers;
    for (const auto& token : alongside) {
        if (const auto* image = token ? token->kind().as<Image>() : nullptr) {
            numbers.emplace(image->number, token.get());
        }
    }
    std::map<const ComposerToken*, std::shared_ptr<const ComposerToken>> replacements;
    std::vector<ComposerDraft::Part> result;
    result.reserve(parts.size());
    for (const auto& part : parts) {
        const ComposerToken* token = part.tokenValue();
        const auto* image = token != nullptr ? token->kind().as<Image>() : nullptr;
        if (image == nullptr) {
            result.push_back(part);
            continue;
        }
        if (auto replaced = replacements.find(token); replaced != replacements.end()) {
            result.push_back(ComposerDraft::Part::token(replaced->second));
            continue;
        }
        auto holder = numbers.find(image->number);
        if (sent_ < image->number && (holder == numbers.end() || holder->second == token)) {
            numbers[image->number] = token;
            result.push_back(part);
            continue;
        }
        last_ = std::max(last_, numbers.empty() ? std::int64_t{0} : numbers.rbegin()->first);
        last_ = std::max({last_, sent_, draftHighest}) + 1;
        auto fresh = ComposerToken::make(ComposerToken::Kind::image(last_, image->image), token->thumbnail());
        numbers[last_] = fresh.get();
        replacements[token] = fresh;
        result.push_back(ComposerDraft::Part::token(std::move(fresh)));
    }
    return result;
}

} // namespace korvanta::app
