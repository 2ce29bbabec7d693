#include "app/Composer/ComposerToken.hpp"

namespace korvanta::app {

std::shared_ptr<const ComposerToken> ComposerToken::make(Kind kind, QVariant thumbnail) {
    return std::make_shared<const ComposerToken>(std::move(kind), std::move(thumbnail));
}

ComposerToken::ComposerToken(Kind kind, QVariant thumbnail)
    : id_(QUuid::createUuid()), kind_(std::move(kind)), thumbnail_(std::move(thumbnail)) {}

std::string ComposerToken::attachmentKey() const {
    if (const auto* image = kind_.as<Kind::Image>()) {
        return "image " + std::to_string(image->number);
    }
    const auto& reference = kind_.as<Kind::Icon>()->reference;
    return "icon " + reference.set + "/" + reference.slug;
}

} // namespace korvanta::app
