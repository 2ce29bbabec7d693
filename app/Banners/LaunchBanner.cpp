#include "app/Banners/LaunchBanner.hpp"

#include "app/Base/LaunchNotice.hpp"

namespace korvanta::app {

LaunchBanner::LaunchBanner(QObject* parent) : BannerPanel(parent) {}

QObject* LaunchBanner::noticeObject() const { return notice_; }

void LaunchBanner::setNoticeObject(QObject* notice) { setNotice(qobject_cast<LaunchNotice*>(notice)); }

void LaunchBanner::setNotice(LaunchNotice* notice) {
    if (notice_ == notice) {
        return;
    }
    if (notice_) {
        disconnect(notice_, nullptr, this, nullptr);
    }
    notice_ = notice;
    if (notice_) {
        connect(notice_, &LaunchNotice::changed, this, &LaunchBanner::refresh);
        connect(notice_, &QObject::destroyed, this, &LaunchBanner::refresh, Qt::QueuedConnection);
    }
    emit noticeChanged();
    refresh();
}

std::optional<BannerContent> LaunchBanner::current() const {
    if (!notice_ || !notice_->text()) {
        return std::nullopt;
    }
    return BannerContent::notice(*notice_->text());
}

void LaunchBanner::closed() {
    if (notice_) {
        notice_->dismiss();
    }
}

} // namespace korvanta::app
