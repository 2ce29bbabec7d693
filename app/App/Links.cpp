#include "app/App/Links.hpp"

#include <QSysInfo>

#include "app/Base/BuildNumber.hpp"
#include "core/Base/FileBytes.hpp"

#ifndef KORVANTA_SITE_URL
#define KORVANTA_SITE_URL "https://korvanta.app/"
#endif
#ifndef KORVANTA_SUPPORT_MAIL
#define KORVANTA_SUPPORT_MAIL "support@korvanta.app"
#endif
#ifndef KORVANTA_VERSION
#define KORVANTA_VERSION ""
#endif

namespace korvanta::app {

QUrl Links::site() {
    QUrl url(QStringLiteral(KORVANTA_SITE_URL));
    // Pages are one component below the site, so the site's path ends in "/".
    if (!url.path().endsWith('/')) {
        url.setPath(url.path() + '/');
    }
    return url;
}

QUrl Links::page(const char* component) {
    QUrl url = site();
    url.setPath(url.path() + QString::fromUtf8(component));
    return url;
}

QUrl Links::appcast() { return page("appcast.xml"); }
QUrl Links::requirements() { return page("requirements"); }
QUrl Links::privacy() { return page("privacy"); }
QUrl Links::terms() { return page("terms"); }
QUrl Links::refunds() { return page("refunds"); }
QUrl Links::openAIKeys() { return QUrl(QStringLiteral("https://platform.openai.com/api-keys")); }
QUrl Links::openRouterKeys() { return QUrl(QStringLiteral("https://openrouter.ai/settings/keys")); }

QUrl Links::reportProblem(const Report& report) {
    auto orUnknown = [](const std::string& text) { return text.empty() ? std::string("?") : text; };
    std::string body = "\n\n---\nKorvanta " + orUnknown(report.shortVersion) + " (" + orUnknown(report.buildVersion) +
                       "), korvanta " + report.toolVersion.value_or("not installed") + ", Linux " + report.system;
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(QStringLiteral(KORVANTA_SUPPORT_MAIL));
    auto encoded = [](const std::string& text) {
        return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(text)));
    };
    url.setQuery(QStringLiteral("subject=") + encoded("Korvanta problem") + QStringLiteral("&body=") + encoded(body),
                 QUrl::StrictMode);
    return url;
}

std::optional<std::string> Links::prettyName(const std::string& osRelease) {
    std::size_t start = 0;
    while (start <= osRelease.size()) {
        std::size_t end = osRelease.find('\n', start);
        std::string line = osRelease.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.starts_with("PRETTY_NAME=")) {
            std::string value = line.substr(12);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
                value = value.substr(1, value.size() - 2);
            }
            std::string plain;
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (value[i] == '\\' && i + 1 < value.size()) {
                    ++i;
                }
                plain += value[i];
            }
            return plain.empty() ? std::nullopt : std::optional<std::string>(plain);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return std::nullopt;
}

Links::Report Links::thisRun(const std::optional<std::string>& toolVersion) {
    Report report;
    report.shortVersion = KORVANTA_VERSION;
    report.buildVersion = BuildNumber::text();
    report.toolVersion = toolVersion;
    std::optional<std::string> name;
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        if (auto text = FileBytes::read(file); text && (name = prettyName(*text))) {
            break;
        }
    }
    report.system = name.value_or(QSysInfo::prettyProductName().toStdString());
    return report;
}

bool Links::opens(const QUrl& url) {
    QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https" || scheme == "mailto");
}

} // namespace korvanta::app
