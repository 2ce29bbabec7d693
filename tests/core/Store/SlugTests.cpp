/*
 * Checks the text rules for slugs and numbered set ids. Slug has a strict check and a lenient
 * maker that turns any title into a slug or an empty string; SetID converts between number and
 * text and supplies the sort order for listing sets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/Store/SetID.hpp"
#include "core/Store/Slug.hpp"
#include "core/Base/StoreError.hpp"

using namespace korvanta;

TEST(SlugTest, Validity) {
    struct Case {
        std::string text;
        bool valid;
    };
    // A trailing or doubled hyphen is valid, though make doesn't produce a trailing one. The
    // length limit lies between 64 and 65.
    const Case cases[] = {{"", false},   {"a", true},        {"-a", false},   {"a-", true},
                          {"a--b", true}, {"A", false},       {"\xC3\xA9", false}, {std::string(64, 'a'), true},
                          {std::string(65, 'a'), false}, {"a b", false}, {".a", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(Slug::isValid(c.text), c.valid) << c.text;
    }
}

TEST(SlugTest, ValidateMessage) {
    try {
        Slug::validate("Bad", "icon");
        FAIL();
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreError::Kind::invalidID);
        EXPECT_EQ(error.message(),
                  "icon slug \"Bad\" is not valid: use a-z, 0-9 and -, no leading hyphen, at most 64 characters");
    }
}

TEST(SlugTest, Make) {
    EXPECT_EQ(Slug::make("My Cool App!"), "my-cool-app");
    // Only ASCII letters and digits survive. Each run of other bytes becomes one hyphen, and
    // hyphens at the ends are dropped.
    EXPECT_EQ(Slug::make("  --\xC3\x89t\xC3\xA9 2025--  "), "t-2025");
    EXPECT_EQ(Slug::make("Ic\xC3\xB4ne"), "ic-ne");
    EXPECT_EQ(Slug::make("alpha beta", 8), "alpha-be");
    // Cutting alpha-beta to 6 gives \"alpha-\", and the hyphen left at the end is removed after
    // the cut.
    EXPECT_EQ(Slug::make("alpha beta", 6), "alpha");
    // Nothing usable gives an empty string, which isValid refuses, so a caller needs its own
    // fallback.
    EXPECT_EQ(Slug::make("!!! ..."), "");
    std::string longTitle;
    for (int i = 0; i < 40; ++i) {
        longTitle += "ab ";
    }
    std::string slug = Slug::make(longTitle);
    EXPECT_LE(slug.size(), 64u);
    EXPECT_NE(slug.back(), '-');
}

TEST(SetIDTest, Numbers) {
    EXPECT_EQ(SetID::number("set-001"), 1);
    EXPECT_EQ(SetID::number("set-1000"), 1000);
    EXPECT_EQ(SetID::number("set-000"), 0);
    // At least three digits are needed, and a number too large to hold gives no value instead of
    // wrapping.
    for (const char* bad : {"set-01", "set-1", "SET-001", "set-00a", "set-001 ", "set-99999999999999999999"}) {
        EXPECT_FALSE(SetID::number(bad).has_value()) << bad;
    }
    EXPECT_EQ(SetID::make(7), "set-007");
    EXPECT_EQ(SetID::make(1234), "set-1234");
}

TEST(SetIDTest, NewestFirst) {
    std::vector<std::string> ids = {"set-002", "notes", "set-010", "archive", "set-001"};
    std::sort(ids.begin(), ids.end(), [](const auto& a, const auto& b) { return SetID::newestFirst(a, b); });
    // Set ids come first, by falling number; other names follow in descending text order.
    EXPECT_EQ(ids, (std::vector<std::string>{"set-010", "set-002", "set-001", "notes", "archive"}));
    EXPECT_TRUE(SetID::newestFirst("set-001", "set-0001"));
    // An id never sorts before itself, which std::sort requires of its comparison.
    EXPECT_FALSE(SetID::newestFirst("set-001", "set-001"));
}
