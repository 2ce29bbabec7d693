#include "app/App/LinkOpener.hpp"

#include <QDesktopServices>

#include "app/App/Links.hpp"

namespace korvanta::app {

LinkOpener::LinkOpener(std::function<std::optional<std::string>()> toolVersion, std::function<void(const QUrl&)> open,
                       QObject* parent)
    : QObject(parent), toolVersion_(std::move(toolVersion)), open_(std::move(open)) {
    if (!open_) {
        open_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    }
}

QString LinkOpener::siteHost() { return Links::site().host(); }

QString LinkOpener::supportAddress() { return Links::reportProblem(Links::Report{}).path(); }

QUrl LinkOpener::address(const QString& link) const {
    if (link == QLatin1String("site")) {
        return Links::site();
    }
    if (link == QLatin1String("reportProblem")) {
        return Links::reportProblem(Links::thisRun(toolVersion_ ? toolVersion_() : std::nullopt));
    }
    if (link == QLatin1String("privacy")) {
        return Links::privacy();
    }
    if (link == QLatin1String("terms")) {
        return Links::terms();
    }
    if (link == QLatin1String("refunds")) {
        return Links::refunds();
    }
    return {};
}

void LinkOpener::open(const QString& link) const {
    const QUrl url = address(link);
    if (Links::opens(url)) {
        open_(url);
    }
}

} // namespace korvanta::app
