/*
 * Checks the addresses and text rules of Links through its static functions, with most inputs in
 * tables, so no window or browser is involved. The first test builds the problem report's mail
 * from a Report and decodes it again to compare the text. The second covers the distribution's
 * name and the schemes that may be opened.
 */
#include "app/App/Links.hpp"

#include <gtest/gtest.h>

namespace korvanta::app {
namespace {

TEST(Links, PagesHangOffTheSiteAndTheReportNamesLinux) {
    EXPECT_EQ(Links::site().scheme(), "https");
    // This join holds only while site() ends in a slash; otherwise the file name would run into
    // the host or the last path part.
    EXPECT_EQ(Links::appcast().toString(), Links::site().toString() + "appcast.xml");
    EXPECT_EQ(Links::privacy().toString(), Links::site().toString() + "privacy");
    EXPECT_EQ(Links::openRouterKeys().toString(), "https://openrouter.ai/settings/keys");

    struct Case {
        std::string name;
        Links::Report report;
        std::string lastLine;
    };
    for (const auto& c : std::vector<Case>{
             {"everything known", {"1.2", "45", "0.8.9", "Debian GNU/Linux 12 (bookworm)"},
              "Korvanta 1.2 (45), korvanta 0.8.9, Linux Debian GNU/Linux 12 (bookworm)"},
             {"no tool yet", {"1.2", "45", std::nullopt, "Debian GNU/Linux 12 (bookworm)"},
              "Korvanta 1.2 (45), korvanta not installed, Linux Debian GNU/Linux 12 (bookworm)"},
             {"versions missing", {"", "", "0.8.9", "Fedora Linux 40"}, "Korvanta ? (?), korvanta 0.8.9, Linux Fedora Linux 40"},
             {"text that looks like a query", {"1&x=2", "45", "0.8.9", "A=B&C"},
              "Korvanta 1&x=2 (45), korvanta 0.8.9, Linux A=B&C"},
         }) {
        QUrl mail = Links::reportProblem(c.report);
        EXPECT_EQ(mail.scheme(), "mailto") << c.name;
        std::string encoded = mail.toString(QUrl::FullyEncoded).toStdString();
        // The recipient is read back from the link itself, so this pins the rest: subject before
        // body, spaces as %20, and a body that starts with two line breaks and a dashed line.
        EXPECT_TRUE(encoded.starts_with("mailto:" + Links::reportProblem(c.report).path().toStdString() +
                                        "?subject=Korvanta%20problem&body=%0A%0A---%0A"))
            << encoded;
        EXPECT_EQ(encoded.find(' '), std::string::npos) << c.name;
        // The body survives a round trip through the percent-encoding whole.
        std::string query = mail.query(QUrl::FullyEncoded).toStdString();
        // Skips the six characters of "&body=" and takes the rest of the query, which works
        // because body is the last field.
        std::string body = QUrl::fromPercentEncoding(QByteArray::fromStdString(query.substr(query.find("&body=") + 6)))
                               .toStdString();
        EXPECT_EQ(body, "\n\n---\n" + c.lastLine) << c.name;
    }
}

TEST(Links, ReadsTheDistributionsNameAndOpensOnlyWebAndMailLinks) {
    struct Case {
        std::string text;
        std::optional<std::string> name;
    };
    // Double, single or no quotes are accepted, an escaped quote loses its backslash, and an empty
    // value counts as no name, like a missing PRETTY_NAME.
    for (const auto& c : std::vector<Case>{
             {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
             {"PRETTY_NAME='Arch Linux'", "Arch Linux"},
             {"PRETTY_NAME=Plain", "Plain"},
             {"PRETTY_NAME=\"Say \\\"hi\\\"\"", "Say \"hi\""},
             {"NAME=Nothing\n", std::nullopt},
             {"PRETTY_NAME=\"\"", std::nullopt},
             {"", std::nullopt},
         }) {
        EXPECT_EQ(Links::prettyName(c.text), c.name) << c.text;
    }
    // The name differs between machines, so only its presence is checked.
    EXPECT_FALSE(Links::thisRun(std::nullopt).system.empty());
    for (const char* url : {"https://a.example", "http://a.example", "mailto:x@y.example"}) {
        EXPECT_TRUE(Links::opens(QUrl(url))) << url;
    }
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "x-terminal:run", ""}) {
        EXPECT_FALSE(Links::opens(QUrl(url))) << url;
    }
}

} // namespace
} // namespace korvanta::app
