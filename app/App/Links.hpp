#pragma once

#include <optional>
#include <string>

#include <QUrl>

namespace korvanta::app {

// The application's outside addresses: the product's site and its pages, the update feed, the
// providers' key pages, and the problem-report mail.
struct Links {
    static QUrl site();
    // The site with one more path component.
    static QUrl appcast();
    static QUrl requirements();
    static QUrl privacy();
    static QUrl terms();
    static QUrl refunds();
    static QUrl openAIKeys();
    static QUrl openRouterKeys();

    // The facts the problem report names.
    struct Report {
        std::string shortVersion;
        std::string buildVersion;
        // major.minor.patch of the korvanta tool in use; nothing when none was located.
        std::optional<std::string> toolVersion;
        // The system's name and version, e.g. "Debian GNU/Linux 12 (bookworm)".
        std::string system;
    };
    // mailto:<support>?subject=Korvanta%20problem&body=... with the facts on its last line.
    static QUrl reportProblem(const Report& report);
    // The facts of this run: the compiled-in versions and the distribution's name.
    static Report thisRun(const std::optional<std::string>& toolVersion);
    // PRETTY_NAME of an os-release file; nothing when it has none.
    static std::optional<std::string> prettyName(const std::string& osRelease);
    // Only http, https and mailto links are opened.
    static bool opens(const QUrl& url);

private:
    static QUrl page(const char* component);
};

} // namespace korvanta::app
