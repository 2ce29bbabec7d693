#include "app/Banners/BannerPanel.hpp"

namespace korvanta::app {

BannerPanel::BannerPanel(QObject* parent) : QObject(parent) {}

void BannerPanel::setHidden(bool hidden) {
    if (hidden_ == hidden) {
        return;
    }
    hidden_ = hidden;
    emit hiddenChanged();
    refresh();
}

void BannerPanel::refresh() {
    std::optional<BannerContent> now = hidden_ ? std::nullopt : current();
    if (now && *now != content_) {
        content_ = *now;
        emit contentChanged();
    }
    if (now.has_value() != present_) {
        present_ = now.has_value();
        emit presentChanged();
    }
}

void BannerPanel::press() {
    if (present_ && content_.button) {
        pressed();
    }
}

void BannerPanel::close() {
    if (present_ && content_.closable) {
        closed();
    }
}

} // namespace korvanta::app
