#include <gtest/gtest.h>

#include "agent/Conversation/AgentReference.hpp"
#include "agent/Conversation/MessageImage.hpp"

using korvanta::agent::AgentReference;
using korvanta::agent::MessageImage;
using Split = AgentReference::Split;

TEST(AgentReferenceTests, LineBlockAndPrompt) {
    AgentReference rocket{"set-001", "rocket", "Rocket", "/p/.korvanta/set-001/rocket/icon.png"};
    EXPECT_EQ(rocket.id(), "set-001/rocket");
    EXPECT_EQ(rocket.line(), "- \"Rocket\" (set-001/rocket) /p/.korvanta/set-001/rocket/icon.png");
    EXPECT_FALSE(AgentReference::block({}));
    EXPECT_EQ(AgentReference::prompt("make it blue", {}), "make it blue");
    AgentReference moon{"set-002", "moon", "Moon", "/m.png"};
    EXPECT_EQ(AgentReference::prompt("", {rocket, moon}),
              "Referenced icons:\n- \"Rocket\" (set-001/rocket) /p/.korvanta/set-001/rocket/icon.png\n"
              "- \"Moon\" (set-002/moon) /m.png\n\n");
}

TEST(AgentReferenceTests, SplitRoundTripsAwkwardTitles) {
    const std::vector<std::string> titles = {
        "Rocket",
        "Say \"hi\" (loudly)",
        "He wrote \" (set-1/x) here",
        "close) then",
        "a\" (set-001/UPPER) /x",
        "",
        "Ünïcødé 🚀",
        "\" (",
    };
    std::vector<AgentReference> references;
    int n = 1;
    for (const auto& title : titles) {
        references.push_back({"set-00" + std::to_string(n % 9 + 1), "icon-" + std::to_string(n), title,
                              "/home/u/p/.korvanta/icon (copy) /x.png"});
        ++n;
    }
    for (const char* text : {"make them match", "", "line one\n\nline three"}) {
        Split split = AgentReference::split(AgentReference::prompt(text, references));
        EXPECT_EQ(split.references, titles) << text;
        EXPECT_EQ(split.text, text);
    }
}

TEST(AgentReferenceTests, SplitRefusesMalformedBlocks) {
    const char* cases[] = {
        "Referenced icons:\n- \"A\" (set-001/a) /a.png",                       // no blank line
        "Referenced icons:\n\nhello",                                           // header then blank line
        "Referenced icons:\n- \"A\" (set-001/a) /a.png\nplain sentence\n\nhi",  // one stray line
        "Referenced icons:\n- \"A\" (set-001/a) a.png\n\nhi",                   // relative path
        "Referenced icons:\n- \"A\" (set-001/Rocket) /a.png\n\nhi",             // capital in slug
        "Referenced icons:\n- \"A\" (set-001/my icon) /a.png\n\nhi",            // space in slug
        "Referenced icons:\n- \"A\" (sets-001/a) /a.png\n\nhi",                 // not a set id
        "Referenced icons:\n- \"A\" (set-001) /a.png\n\nhi",                    // no slash in the id
        "Referenced icons:\n\"A\" (set-001/a) /a.png\n\nhi",                    // no dash
        "Referenced icons: - \"A\" (set-001/a) /a.png\n\nhi",                   // header not on its own
        "referenced icons:\n- \"A\" (set-001/a) /a.png\n\nhi",
        "Referenced icons:",
        "",
    };
    for (const char* prompt : cases) {
        EXPECT_EQ(AgentReference::split(prompt), (Split{{}, prompt})) << prompt;
    }
}

TEST(AgentReferenceTests, ImagePlaceholders) {
    EXPECT_EQ(MessageImage::placeholder(3), "[Image #3]");
    using P = MessageImage::Placeholder;
    struct Case {
        std::string text;
        std::vector<P> expected;
    };
    const Case cases[] = {
        {"no images", {}},
        {"[Image #0]", {}},
        {"[Image #01]", {}},
        {"[Image #1234567]", {}},
        {"[image #1]", {}},
        {"[Image #]", {}},
        {"[Image # 1]", {}},
        {"[Image #999999]", {{0, 15, 999999}}},
        {"a [Image #2] b [Image #2]", {{2, 10, 2}, {15, 10, 2}}},
        {"[Image #[Image #5]]", {{8, 10, 5}}},
        {"é[Image #12]", {{2, 11, 12}}},
        {"[Image #7", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageImage::placeholders(c.text), c.expected) << c.text;
    }
}
