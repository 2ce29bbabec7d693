// What a drag of icons from the library carries, read strictly: a payload is taken whole or not
// at all.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/Composer/IconDragItems.hpp"

using namespace korvanta::app;

namespace {

TEST(IconDragItems, PayloadTable) {
    struct Case {
        std::string data;
        std::optional<std::vector<IconDrag>> icons;
    };
    const std::vector<Case> cases = {
        {R"({"icons":[{"set":"set-001","slug":"sun"},{"set":"set-002","slug":"moon"}]})",
         std::vector<IconDrag>{{"set-001", "sun"}, {"set-002", "moon"}}},
        {R"({"icons":[]})", std::vector<IconDrag>{}},
        // Members it does not know are ignored, at both levels; member order is free.
        {R"({"v":2,"icons":[{"slug":"sun","size":64,"set":"set-001"}]})", std::vector<IconDrag>{{"set-001", "sun"}}},
        // A missing key or a wrong type fails the whole payload, not just its element.
        {R"({"icons":[{"set":"set-001","slug":"sun"},{"set":"set-001"}]})", std::nullopt},
        {R"({"icons":[{"set":"set-001","slug":7}]})", std::nullopt},
        {R"({"icons":[{"set":null,"slug":"sun"}]})", std::nullopt},
        {R"({"icons":{"set":"set-001","slug":"sun"}})", std::nullopt},
        {R"({"icons":["set-001/sun"]})", std::nullopt},
        {R"({})", std::nullopt},
        {R"([{"set":"set-001","slug":"sun"}])", std::nullopt},
        {"{\"icons\":[", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        auto decoded = IconDragItems::decode(c.data);
        ASSERT_EQ(decoded.has_value(), c.icons.has_value()) << c.data;
        if (decoded) {
            EXPECT_EQ(decoded->icons, *c.icons) << c.data;
        }
    }
}

TEST(IconDragItems, EncodesCompactlyAndReadsBack) {
    IconDragItems items{{{"set-001", "sun"}, {"set-001", "a \"quoted\" / slug"}}};
    std::string encoded = items.encode();
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    EXPECT_EQ(IconDragItems::decode(encoded), items);
    EXPECT_EQ(IconDragItems::decode(IconDragItems{}.encode()), IconDragItems{});
}

TEST(IconDragItems, EqualOnlyWithTheSameIconsInTheSameOrder) {
    IconDragItems sunMoon{{{"set-001", "sun"}, {"set-001", "moon"}}};
    IconDragItems moonSun{{{"set-001", "moon"}, {"set-001", "sun"}}};
    EXPECT_NE(sunMoon, moonSun);
    EXPECT_EQ(sunMoon, (IconDragItems{{{"set-001", "sun"}, {"set-001", "moon"}}}));
    std::unordered_set<IconDragItems> seen{sunMoon, moonSun, sunMoon};
    EXPECT_EQ(seen.size(), 2u);
}

} // namespace
