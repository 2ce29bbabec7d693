#pragma once

#include <QPointer>

#include "app/Banners/BannerPanel.hpp"

namespace korvanta::app {

class LaunchNotice;

// The launch banner: what the window says about a launch (LaunchNotice), with a close button
// and no other. It stays until closed. GUI thread only.
class LaunchBanner : public BannerPanel {
    Q_OBJECT
    Q_PROPERTY(QObject* notice READ noticeObject WRITE setNoticeObject NOTIFY noticeChanged)

public:
    explicit LaunchBanner(QObject* parent = nullptr);

    void setNotice(LaunchNotice* notice);

signals:
    void noticeChanged();

protected:
    std::optional<BannerContent> current() const override;
    void pressed() override {}
    void closed() override;

private:
    QObject* noticeObject() const;
    void setNoticeObject(QObject* notice);

    QPointer<LaunchNotice> notice_;
};

} // namespace korvanta::app
