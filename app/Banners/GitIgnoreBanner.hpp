#pragma once

#include <QPointer>

#include "app/Banners/BannerPanel.hpp"

namespace korvanta::app {

// The .gitignore banner: the offer to keep a new project's .korvanta out of Git. Its button adds
// the entry (creating the file when there is none); its close button drops the offer and writes
// nothing. The confirmation that follows goes away by itself. GUI thread only.
class GitIgnoreBanner : public BannerPanel {
    Q_OBJECT
    Q_PROPERTY(QObject* offer READ offerObject WRITE setOfferObject NOTIFY offerChanged)

public:
    explicit GitIgnoreBanner(QObject* parent = nullptr);

    GitIgnoreOffer* offer() const { return offer_; }
    void setOffer(GitIgnoreOffer* offer);

signals:
    void offerChanged();

protected:
    std::optional<BannerContent> current() const override;
    void pressed() override;
    void closed() override;

private:
    QObject* offerObject() const;
    void setOfferObject(QObject* offer);

    QPointer<GitIgnoreOffer> offer_;
};

} // namespace korvanta::app
