/*
 * Checks how an update feed becomes an offer: release elements are read from XML, their versions
 * parsed and ordered, and their page addresses accepted or refused. UpdateFeed::parse yields
 * either the newest release that passes the version and page rules or one of three error texts.
 * The version and page rules are also tested alone, because parse passes over a release that
 * breaks them without saying which rule it broke.
 */
#include "agent/Updates/UpdateFeed.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvanta::agent {
namespace {

// The three refusals differ in cause: XML with another root or a document type, text that is not
// one complete XML document, and a proper list without a usable release.
const std::string notAList = "the update feed is not a release list.";
const std::string unreadable = "the update feed could not be read.";
const std::string noRelease = "the update feed names no release.";

TEST(UpdateFeed, ReadsTheNewestUsableReleaseAndRefusesWhatIsNoFeed) {
    struct Case {
        std::string name;
        std::string feed;
        std::optional<std::string> version; // the newest release's version text
        std::string page;
        std::string error;
    };
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // In the row of unusable releases the higher numbers all fail: 9.0 has a plain http page, v9
    // is no version, 8.0 has no page, 7.0 carries a user and password, and 6.0 has a raw space.
    // That leaves 1.0, whose escaped ampersand is decoded while %20 stays as written. The NUL row
    // gives its length, 18 + 1 + 19 = 38 bytes, because a plain literal would end at the NUL and
    // test an unclosed element instead.
    for (const auto& c : std::vector<Case>{
             {"one release", head + "<korvanta-updates><release version=\"1.3.0\" page=\"https://korvanta.app/d\"/>"
                                    "</korvanta-updates>",
              "1.3.0", "https://korvanta.app/d", ""},
             {"numeric order, not text order",
              "<korvanta-updates><release version=\"1.9\" page=\"https://a.example/9\"/>"
              "<release version=\"1.10\" page=\"https://a.example/10\"/>"
              "<release version=\"1.2.99\" page=\"https://a.example/2\"/></korvanta-updates>",
              "1.10", "https://a.example/10", ""},
             {"unusable releases passed over",
              "<korvanta-updates>"
              "<release version=\"9.0\" page=\"http://plain.example/\"/>"
              "<release version=\"v9\" page=\"https://a.example/v\"/>"
              "<release version=\"8.0\"/>"
              "<release version=\"7.0\" page=\"https://user:pw@a.example/\"/>"
              "<release version=\"6.0\" page=\"https://a.example/a b\"/>"
              "<release version=\"1.0\" page=\"https://a.example/ok?x=1&amp;y=%20\"/>"
              "</korvanta-updates>",
              "1.0", "https://a.example/ok?x=1&y=%20", ""},
             {"comments and other elements", "<korvanta-updates><!-- soon --><note>hi</note>"
                                             "<group><release version=\"2.0\" page=\"https://a.example/\"/></group>"
                                             "</korvanta-updates>",
              "2.0", "https://a.example/", ""},
             {"only unusable releases", "<korvanta-updates><release version=\"2\" page=\"ftp://a.example/\"/>"
                                        "</korvanta-updates>",
              std::nullopt, "", noRelease},
             {"empty list", "<korvanta-updates/>", std::nullopt, "", noRelease},
             {"another root", "<rss><release version=\"2.0\" page=\"https://a.example/\"/></rss>", std::nullopt, "",
              notAList},
             {"document type", "<!DOCTYPE korvanta-updates><korvanta-updates/>", std::nullopt, "", notAList},
             {"entity of its own",
              "<!DOCTYPE a [<!ENTITY x \"https://a.example/\">]><korvanta-updates>"
              "<release version=\"2.0\" page=\"&x;\"/></korvanta-updates>",
              std::nullopt, "", notAList},
             {"undeclared entity", "<korvanta-updates><release version=\"2.0\" page=\"&x;\"/></korvanta-updates>",
              std::nullopt, "", unreadable},
             {"cut short", "<korvanta-updates><release version=\"2.0\" page=\"https://x\"", std::nullopt, "",
              unreadable},
             {"release then garbage", "<korvanta-updates><release version=\"2.0\" page=\"https://a.example/\"/>"
                                      "</korvanta-updates><more/>",
              std::nullopt, "", unreadable},
             {"empty", "", std::nullopt, "", unreadable},
             {"not XML", "{\"version\": \"2.0\"}", std::nullopt, "", unreadable},
             {"NUL inside", std::string("<korvanta-updates>\0</korvanta-updates>", 38), std::nullopt, "", unreadable},
         }) {
        auto parsed = UpdateFeed::parse(c.feed);
        if (c.version) {
            ASSERT_TRUE(parsed.newest) << c.name << ": " << parsed.error;
            EXPECT_EQ(parsed.newest->versionText, *c.version) << c.name;
            EXPECT_EQ(parsed.newest->page, c.page) << c.name;
            // Parsing the expected text again ties the numbers used for comparing to the text
            // shown. The dereference needs a valid version in each row that expects one.
            EXPECT_EQ(parsed.newest->version, *UpdateFeed::version(*c.version)) << c.name;
        } else {
            // A release read before the fault does not count: with another element after the
            // closing root tag, 2.0 is dropped and the whole feed is unreadable.
            EXPECT_FALSE(parsed.newest) << c.name;
            EXPECT_EQ(parsed.error, c.error) << c.name;
        }
    }
}

TEST(UpdateFeed, VersionsAreNumbersJoinedByDotsComparedNumerically) {
    struct Case {
        std::string text;
        std::optional<std::vector<int>> version;
    };
    // One to four parts of up to nine digits are accepted, so a part fits an int: 999999999
    // passes, while the ten-digit 1234567890 is refused although a 32-bit int could hold it.
    // Signs, spaces, suffixes and empty parts give no version at all rather than a shortened one.
    for (const auto& c : std::vector<Case>{{"1", std::vector<int>{1}},
                                           {"1.2.10", std::vector<int>{1, 2, 10}},
                                           {"0.0.0.7", std::vector<int>{0, 0, 0, 7}},
                                           {"999999999", std::vector<int>{999999999}},
                                           {"1.2.3.4.5", std::nullopt},
                                           {"1234567890", std::nullopt},
                                           {"", std::nullopt},
                                           {"1..2", std::nullopt},
                                           {"1.", std::nullopt},
                                           {".1", std::nullopt},
                                           {"-1", std::nullopt},
                                           {"+1", std::nullopt},
                                           {"1.2-beta", std::nullopt},
                                           {" 1", std::nullopt}}) {
        EXPECT_EQ(UpdateFeed::version(c.text), c.version) << c.text;
    }
    // The first part that differs decides: 10 beats 9, and the third part of the older version is
    // not reached.
    EXPECT_TRUE(UpdateFeed::newer({1, 10}, {1, 9, 9}));
    // Missing parts count as zero, so 1.2 and 1.2.0 are equal and neither is newer, whichever way
    // round they are given.
    EXPECT_FALSE(UpdateFeed::newer({1, 2}, {1, 2, 0}));
    EXPECT_FALSE(UpdateFeed::newer({1, 2, 0}, {1, 2}));
    EXPECT_TRUE(UpdateFeed::newer({1, 2, 0, 1}, {1, 2}));
    EXPECT_FALSE(UpdateFeed::newer({0, 9}, {1}));
}

TEST(UpdateFeed, PagesAreHttpsAddressesWithAHostAndNothingElse) {
    struct Case {
        std::string page;
        bool secure;
    };
    // The scheme may be in capitals and the host a bracketed IPv6 address. A port needs digits and
    // must stay in range, so both an empty port and 99999, above 65535, fail. A percent sign needs
    // two hex digits after it, and bytes outside ASCII or a line break must not appear raw. The
    // last row is well formed and fails on its length.
    for (const auto& c : std::vector<Case>{{"https://korvanta.app/download", true},
                                           {"HTTPS://korvanta.app", true},
                                           {"https://korvanta.app:8443/x?y=1#z", true},
                                           {"https://[::1]:8443/", true},
                                           {"https://a.example/%41", true},
                                           {"http://korvanta.app/", false},
                                           {"https://", false},
                                           {"https:///path", false},
                                           {"https://:443/", false},
                                           {"https://a.example:/", false},
                                           {"https://a.example:99999/", false},
                                           {"https://user@a.example/", false},
                                           {"https://a.example/%4", false},
                                           {"https://a.example/%zz", false},
                                           {"https://a.example/\xc3\xa9", false},
                                           {"https://a.example/a\nb", false},
                                           {"https://a_b.example/", false},
                                           {"https://[zz]/", false},
                                           {"javascript:alert(1)", false},
                                           {"https://a.example/" + std::string(3000, 'a'), false}}) {
        EXPECT_EQ(UpdateFeed::securePage(c.page), c.secure) << c.page;
    }
}

} // namespace
} // namespace korvanta::agent
