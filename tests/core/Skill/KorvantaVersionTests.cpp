/*
 * Checks that KorvantaVersion reads one to three numbers from a text, orders them and prints them
 * in full. Unlike a search through words, parse must accept the whole text apart from outer white
 * space and a suffix after "-" or "+".
 */
#include <gtest/gtest.h>

#include "core/Skill/KorvantaVersion.hpp"

namespace korvanta {
namespace {

TEST(KorvantaVersionTests, ParsesVersionTexts) {
    struct Case {
        const char* text;
        std::optional<KorvantaVersion> expected;
    };
    // Missing parts become zero and leading zeros drop out. 9223372036854775807 is the largest
    // 64-bit signed number, so one more is refused instead of wrapping. "-1.2.3" fails because
    // nothing stands before the dash.
    const Case cases[] = {
        {"0.8.9", KorvantaVersion{0, 8, 9}},
        {"  0.8.9 \n", KorvantaVersion{0, 8, 9}},
        {"0.8.9-rc.1", KorvantaVersion{0, 8, 9}},
        {"0.8.9+42", KorvantaVersion{0, 8, 9}},
        {"2", KorvantaVersion{2, 0, 0}},
        {"1.2", KorvantaVersion{1, 2, 0}},
        {"01.002.3", KorvantaVersion{1, 2, 3}},
        {"9223372036854775807.0.1", KorvantaVersion{9223372036854775807LL, 0, 1}},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"v1.2.3", std::nullopt},
        {"korvanta 0.8.9", std::nullopt},
        {". ", std::nullopt},
        {"1..2", std::nullopt},
        {"1.2.", std::nullopt},
        {"-1.2.3", std::nullopt},
        {"+1", std::nullopt},
        {"1.2a.3", std::nullopt},
        {"1. 2", std::nullopt},
        {"9223372036854775808.0.0", std::nullopt},
        {"12345678901234567890", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KorvantaVersion::parse(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(KorvantaVersionTests, OrdersByMajorMinorPatchAndPrints) {
    EXPECT_GT(*KorvantaVersion::parse("0.9.0"), *KorvantaVersion::parse("0.8.10"));
    EXPECT_GT(*KorvantaVersion::parse("1.0.0"), *KorvantaVersion::parse("0.99.99"));
    EXPECT_LT(*KorvantaVersion::parse("0.8.5"), *KorvantaVersion::parse("0.8.6"));
    EXPECT_EQ(*KorvantaVersion::parse("1.2"), *KorvantaVersion::parse("1.2.0"));
    EXPECT_EQ(KorvantaVersion::parse("2")->description(), "2.0.0");
    EXPECT_EQ(KorvantaVersion::parse("007.01.0")->description(), "7.1.0");
    // A new release changes this number, and SkillInstallTests expects the same one in its
    // records.
    EXPECT_EQ(KorvantaVersion::current().description(), "0.8.9");
    // The extra parentheses keep the macro from splitting its arguments at the commas within the
    // braces.
    EXPECT_EQ(KorvantaVersion::current(), (KorvantaVersion{0, 8, 9}));
}

} // namespace
} // namespace korvanta
