#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QString>
#include <QUrl>

namespace korvanta::app {

// Hands the product's pages to the desktop for the views: "site", "reportProblem" (its mail
// made at the moment of the click, with the versions of that moment), "privacy", "terms",
// "refunds", and the providers' key pages "openAIKeys" and "openRouterKeys". Only http, https and mailto addresses are handed over; what the desktop does with
// them is not followed.
class LinkOpener : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString siteHost READ siteHost CONSTANT)
    Q_PROPERTY(QString supportAddress READ supportAddress CONSTANT)

public:
    // `toolVersion` gives the located tool's version for the problem report; `open` hands an
    // address to the desktop (QDesktopServices when empty).
    LinkOpener(std::function<std::optional<std::string>()> toolVersion, std::function<void(const QUrl&)> open = {},
               QObject* parent = nullptr);

    // The host name of the product's site and the support address, as the About page shows them.
    static QString siteHost();
    static QString supportAddress();

    // The address of a link name; an empty one for an unknown name.
    QUrl address(const QString& link) const;
    // The host name of a link's address ("platform.openai.com"); empty for an unknown name.
    Q_INVOKABLE QString host(const QString& link) const;
    // Hands the link's address over; an unknown name or a refused address does nothing.
    Q_INVOKABLE void open(const QString& link) const;

private:
    std::function<std::optional<std::string>()> toolVersion_;
    std::function<void(const QUrl&)> open_;
};

} // namespace korvanta::app
