#include "app/Banners/GitIgnoreBanner.hpp"

namespace korvanta::app {

GitIgnoreBanner::GitIgnoreBanner(QObject* parent) : BannerPanel(parent) {}

QObject* GitIgnoreBanner::offerObject() const { return offer_; }

void GitIgnoreBanner::setOfferObject(QObject* offer) { setOffer(qobject_cast<GitIgnoreOffer*>(offer)); }

void GitIgnoreBanner::setOffer(GitIgnoreOffer* offer) {
    if (offer_ == offer) {
        return;
    }
    if (offer_) {
        disconnect(offer_, nullptr, this, nullptr);
    }
    offer_ = offer;
    if (offer_) {
        connect(offer_, &GitIgnoreOffer::bannerChanged, this, &GitIgnoreBanner::refresh);
        connect(offer_, &QObject::destroyed, this, &GitIgnoreBanner::refresh, Qt::QueuedConnection);
    }
    emit offerChanged();
    refresh();
}

std::optional<BannerContent> GitIgnoreBanner::current() const {
    if (!offer_ || !offer_->banner()) {
        return std::nullopt;
    }
    return BannerContent::of(*offer_->banner());
}

void GitIgnoreBanner::pressed() {
    if (offer_) {
        offer_->add();
    }
}

void GitIgnoreBanner::closed() {
    if (offer_) {
        offer_->dismiss();
    }
}

} // namespace korvanta::app
