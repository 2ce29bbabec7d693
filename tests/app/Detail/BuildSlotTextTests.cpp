#include "app/Detail/BuildSlotText.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvanta::app {
namespace {

TEST(BuildSlotText, RunningStepsAndAccessibleNames) {
    struct Case {
        std::optional<std::string> stage;
        const char* doing;
    };
    for (const auto& c : std::vector<Case>{{"preview", "Preparing"},
                                           {"draw", "Drawing layers"},
                                           {"fit", "Fitting layers"},
                                           {"pack", "Packing"},
                                           {"sheet", "Reviewing"},
                                           {"Fit", "Building"},
                                           {"", "Building"},
                                           {std::nullopt, "Building"}}) {
        EXPECT_EQ(BuildSlotText::doing(c.stage).toStdString(), c.doing) << c.stage.value_or("(none)");
    }

    struct Name {
        std::string direction;
        std::optional<std::optional<std::string>> running;
        const char* text;
    };
    for (const auto& c : std::vector<Name>{
             {"main", std::nullopt, "Harbor, build"},
             {"bold", std::optional<std::string>("draw"), "Harbor, bold build, drawing layers"},
             {"main", std::optional<std::string>("fit"), "Harbor, build, fitting layers"},
             {"soft", std::optional<std::string>(), "Harbor, soft build, building"},
         }) {
        EXPECT_EQ(BuildSlotText::accessibleName(QStringLiteral("Harbor"), c.direction, c.running).toStdString(), c.text);
    }
    EXPECT_TRUE(BuildSlotText::caption("main").isEmpty());
    EXPECT_EQ(BuildSlotText::caption("bold").toStdString(), "bold");
}

TEST(BuildSlotText, ButtonHelpFollowsTheState) {
    EXPECT_EQ(BuildSlotText::appearanceHelp(BuildAppearance::tinted).toStdString(), "Show the tinted appearance");
    EXPECT_EQ(BuildSlotText::appearanceHelp(BuildAppearance::standard).toStdString(), "Show the default appearance");
    EXPECT_EQ(BuildSlotText::toneHelp(false).toStdString(), "Show the dark version");
    EXPECT_EQ(BuildSlotText::toneHelp(true).toStdString(), "Show the light version");
    EXPECT_EQ(BuildSlotText::layersHelp(true).toStdString(), "Hide the layers (L)");
    EXPECT_EQ(BuildSlotText::layersHelp(false).toStdString(), "Show the layers (L)");
}

TEST(BuildSlotText, OnlySlotsWithinTwoOfTheBandAreNear) {
    // Band 4: slots 2 to 6 ask for their images, 1 and 7 do not.
    for (long index = 0; index <= 8; ++index) {
        EXPECT_EQ(BuildSlotText::near(index, 4), index >= 2 && index <= 6) << index;
    }
}

// A build whose renders are gone tells the command that renders that very build again.
TEST(BuildSlotText, GoneRendersNameTheBuildToRenderAgain) {
    EXPECT_TRUE(BuildSlotText::rendersGone("set-001", "sun", "main").endsWith("run: korvanta build set-001/sun"));
    EXPECT_TRUE(BuildSlotText::rendersGone("set-002", "moon", "bold")
                    .endsWith("run: korvanta build set-002/moon --direction bold"));
}

} // namespace
} // namespace korvanta::app
