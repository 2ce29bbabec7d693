#include "app/Banners/ToolsBanner.hpp"

#include "app/Tools/ToolsModel.hpp"

namespace korvanta::app {

ToolsBanner::ToolsBanner(QObject* parent) : BannerPanel(parent) {}

QObject* ToolsBanner::toolsObject() const { return tools_; }

void ToolsBanner::setToolsObject(QObject* tools) { setTools(qobject_cast<ToolsModel*>(tools)); }

void ToolsBanner::setTools(ToolsModel* tools) {
    if (tools_ == tools) {
        return;
    }
    if (tools_) {
        disconnect(tools_, nullptr, this, nullptr);
    }
    tools_ = tools;
    if (tools_) {
        connect(tools_, &ToolsModel::bannerChanged, this, &ToolsBanner::refresh);
        connect(tools_, &QObject::destroyed, this, &ToolsBanner::refresh, Qt::QueuedConnection);
    }
    emit toolsChanged();
    refresh();
}

std::optional<BannerContent> ToolsBanner::current() const {
    if (!tools_) {
        return std::nullopt;
    }
    auto banner = tools_->banner();
    return banner ? std::optional(BannerContent::of(*banner)) : std::nullopt;
}

void ToolsBanner::pressed() {
    if (!tools_) {
        return;
    }
    auto banner = tools_->banner();
    if (banner && banner->kind == ToolsModel::Banner::Kind::prompt && banner->prompt.button && banner->prompt.action) {
        tools_->perform(*banner->prompt.action);
    }
}

void ToolsBanner::closed() {
    if (tools_) {
        tools_->setDismissed(true);
    }
}

} // namespace korvanta::app
