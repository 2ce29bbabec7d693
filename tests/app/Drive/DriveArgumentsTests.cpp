#include <gtest/gtest.h>

#include "app/Drive/DriveArguments.hpp"

using namespace korvanta;

TEST(DriveArguments, SecondsTakeNumbersAndAreHeldToADay) {
    struct Case {
        const char* step;
        double value;
        bool outOfRange;
    };
    const Case cases[] = {
        {R"({"timeout": 5})", 5, false},
        {R"({"timeout": 2.5})", 2.5, false},
        {R"({"timeout": "5"})", 600, false},
        {R"({"timeout": null})", 600, false},
        {R"({})", 600, false},
        {R"({"timeout": -1})", 0, true},
        {R"({"timeout": 1e300})", 86400, true},
        {R"({"timeout": 86400})", 86400, false},
        {R"({"timeout": 18446744073709551615})", 86400, true},
    };
    for (const Case& c : cases) {
        auto seconds = DriveArguments::seconds(nlohmann::json::parse(c.step), "timeout", 600);
        EXPECT_EQ(seconds.value, c.value) << c.step;
        EXPECT_EQ(seconds.outOfRange, c.outOfRange) << c.step;
    }
}

TEST(DriveArguments, TextsFlagsAndTheStepsName) {
    auto step = nlohmann::json::parse(R"({"do": "shot", "name": 3, "sheet": true})");
    EXPECT_EQ(DriveArguments::name(step), "shot");
    EXPECT_EQ(DriveArguments::text(step, "name", "shot"), "shot");
    EXPECT_TRUE(DriveArguments::flag(step, "sheet", false));
    EXPECT_FALSE(DriveArguments::flag(nlohmann::json::parse(R"({"sheet": 1})"), "sheet", false));
    EXPECT_EQ(DriveArguments::name(nlohmann::json::parse(R"({"do": 1})")), "");
    EXPECT_EQ(DriveArguments::name(nlohmann::json::parse(R"(["do"])")), "");
}

TEST(DriveArguments, ShotFileNamesKeepOnlyLettersAndNumbers) {
    struct Case {
        std::int64_t count;
        const char* name;
        const char* file;
    };
    const Case cases[] = {
        {3, "a b/c", "03-a-b-c.png"},
        {1, "chat-2-ready", "01-chat-2-ready.png"},
        {12, "Überblick", "12-Überblick.png"},
        {100, "../../etc", "100-------etc.png"},
        {4, "a\xf0\x9f\x91\x8d", "04-a-.png"},
        {5, "", "05-.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DriveArguments::shotFileName(c.count, c.name), c.file) << c.name;
    }
}
