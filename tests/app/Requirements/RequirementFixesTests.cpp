#include "app/Requirements/RequirementFixes.hpp"

#include <vector>

#include <gtest/gtest.h>

using namespace korvanta::app;

TEST(RequirementFixes, LinksOpenOnlyForWebAddressesWithAHost) {
    struct Case {
        const char* url;
        bool opens;
    };
    for (const auto& c : std::vector<Case>{{"https://developers.openai.com/codex/cli", true},
                                           {"http://example.com/page", true},
                                           {"HTTPS://example.com", true},
                                           {"https:///no-host", false},
                                           {"file:///etc/passwd", false},
                                           {"javascript:alert(1)", false},
                                           {"mailto:someone@example.com", false},
                                           {"x-terminal://run?cmd=rm", false},
                                           {"", false}}) {
        EXPECT_EQ(RequirementFixes::opensLink(QUrl(QString::fromLatin1(c.url), QUrl::StrictMode)), c.opens) << c.url;
    }
}
