/*
 * Drives LinkOpener by page name through two callbacks, one answering with the installed tool's
 * version and one collecting each address, so the test sees what would be opened without starting
 * a browser.
 */
#include "app/App/LinkOpener.hpp"

#include <gtest/gtest.h>

#include <QUrlQuery>

#include "app/App/Links.hpp"

namespace korvanta::app {
namespace {

TEST(LinkOpener, HandsEachPageOverAndTheReportCarriesTheVersionsOfTheClick) {
    std::optional<std::string> tool;
    std::vector<QUrl> opened;
    LinkOpener links([&] { return tool; }, [&](const QUrl& url) { opened.push_back(url); });

    struct Case {
        const char* name;
        QUrl address;
    };
    for (const Case& c : std::vector<Case>{{"site", Links::site()},
                                           {"privacy", Links::privacy()},
                                           {"terms", Links::terms()},
                                           {"refunds", Links::refunds()}}) {
        opened.clear();
        links.open(QString::fromUtf8(c.name));
        ASSERT_EQ(opened.size(), 1u) << c.name;
        EXPECT_EQ(opened[0], c.address) << c.name;
    }

    opened.clear();
    links.open("reportProblem");
    // The version changes between two clicks on one opener, so the second body can say 0.8.9 only
    // if the lookup runs at each click and not once at construction.
    tool = "0.8.9";
    links.open("reportProblem");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].scheme(), "mailto");
    const auto body = [](const QUrl& url) {
        return QUrlQuery(url).queryItemValue("body", QUrl::FullyDecoded);
    };
    EXPECT_TRUE(body(opened[0]).contains("korvanta not installed")) << body(opened[0]).toStdString();
    EXPECT_TRUE(body(opened[1]).contains("korvanta 0.8.9")) << body(opened[1]).toStdString();

    opened.clear();
    // Names match exactly, case included: "Site" opens nothing though "site" does, and an empty
    // name is ignored too.
    for (const char* unknown : {"", "Site", "file", "javascript"}) {
        links.open(QString::fromUtf8(unknown));
    }
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(LinkOpener::siteHost(), Links::site().host());
    EXPECT_EQ(LinkOpener::supportAddress(), QString::fromUtf8(KORVANTA_SUPPORT_MAIL));
}

} // namespace
} // namespace korvanta::app
