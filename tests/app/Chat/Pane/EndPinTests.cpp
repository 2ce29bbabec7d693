/*
 * Checks, on plain numbers and with no list on screen, the arithmetic that keeps a scrolling list
 * at its end. The static functions work from a geometry alone: where the end lies, whether the
 * list counts as blank, and where a one-pixel nudge lands. A pin adds one piece of state, whether
 * it is following: moved() clears it, while rested() near the end and jump() set it again. Calls
 * that may scroll return the offset to go to, or nullopt to leave the list where it is, so the
 * order of calls decides the later answers.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/Chat/Pane/EndPin.hpp"

using namespace korvanta::app;

namespace {

// Takes originY last, although the geometry holds it second, so that most cases can leave it out.
// The margins are not set here; cases that need them spell out the whole geometry.
EndPin::Geometry at(double contentY, double contentHeight, double height = 500, double originY = 0) {
    return {contentY, originY, contentHeight, height};
}

} // namespace

// The foot is originY + contentHeight - height, so -300 + 2000 - 500 gives 1200. With 300 of
// content in a view of 500 that would fall above the origin, and the origin wins.
TEST(EndPin, TheEndIsTheContentsFootAndAShortListsTop) {
    EXPECT_EQ(EndPin::end(at(0, 2000)), 1500);
    EXPECT_EQ(EndPin::end(at(0, 2000, 500, -300)), 1200);
    EXPECT_EQ(EndPin::end(at(0, 300)), 0);
    EXPECT_EQ(EndPin::end(at(0, 300, 500, -40)), -40);
}

TEST(EndPin, TheEndTakesInTheMarginsAroundTheRows) {
    // A list padded 16 above and below its rows: the end shows the bottom margin, and a short
    // list rests with its top margin showing.
    struct Case {
        std::string name;
        EndPin::Geometry geometry;
        double end;
    };
    // The last two numbers are the top and bottom margins. Long: 2000 + 16 - 500 = 1516. At 468
    // the foot, 468 + 16 - 500, and the padded top are both -16, the point where the two rules
    // meet.
    const std::vector<Case> cases{
        {"long", {0, 0, 2000, 500, 16, 16}, 1516},
        {"long, rows shown above", {0, -300, 2000, 500, 16, 16}, 1216},
        {"short", {0, 0, 300, 500, 16, 16}, -16},
        {"exactly the view without margins", {0, 0, 468, 500, 16, 16}, -16},
        {"only the bottom margin", {0, 0, 2000, 500, 0, 24}, 1524},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EndPin::end(c.geometry), c.end) << c.name;
    }
    // Resting 40 short of the padded end follows; 41 short does not.
    EndPin pin;
    // A new pin already follows, so it must be let go first for rested() to prove that it turns
    // following back on.
    pin.moved();
    EXPECT_EQ(pin.rested({1476, 0, 2000, 500, 16, 16}), 1516);
    EXPECT_TRUE(pin.following());
    pin.moved();
    EXPECT_EQ(pin.rested({1475, 0, 2000, 500, 16, 16}), std::nullopt);
    EXPECT_FALSE(pin.following());
}

TEST(EndPin, FollowsOnEveryGrowthOutsideTheDeadBand) {
    struct Case {
        std::string name;
        EndPin::Geometry geometry;
        std::optional<double> scroll;
    };
    const std::vector<Case> cases{
        {"grown row", at(1500, 2030), 1530},
        {"half a pixel", at(1500, 2000.5), std::nullopt},
        {"just over", at(1500, 2000.6), 1500.6},
        {"at the end", at(1500, 2000), std::nullopt},
        {"shorter than the view", at(0, 200), std::nullopt},
        {"rows shown above move the origin", at(1500, 2600, 500, -600), std::nullopt},
        {"view grew taller", at(1500, 2000, 700), 1300},
    };
    // One pin serves all cases: follow() leaves it following, and each geometry brings its own
    // contentY, so no case depends on an earlier scroll.
    EndPin pin;
    for (const auto& c : cases) {
        EXPECT_EQ(pin.follow(c.geometry), c.scroll) << c.name;
    }
}

TEST(EndPin, ScrollingAwayHoldsUntilRestingNearTheEndOrSending) {
    // Steps: what happens, the geometry, whether it follows after, and the scroll asked.
    enum class Event { grow, moved, rested, jump };
    struct Step {
        Event event;
        EndPin::Geometry geometry;
        bool following;
        std::optional<double> scroll;
    };
    const std::vector<Step> steps{
        {Event::grow, at(1500, 2100), true, 1600},
        {Event::moved, at(1200, 2100), false, std::nullopt},
        {Event::grow, at(1200, 2300), false, std::nullopt},
        // Visible bottom at 1700 of 2300: far from the end.
        {Event::rested, at(1200, 2300), false, std::nullopt},
        {Event::grow, at(1200, 2400), false, std::nullopt},
        {Event::moved, at(1870, 2400), false, std::nullopt},
        // Visible bottom at 2370 of 2400: within 40 pixels, follows and goes to the end.
        {Event::rested, at(1870, 2400), true, 1900},
        {Event::grow, at(1900, 2450), true, 1950},
        {Event::moved, at(100, 2450), false, std::nullopt},
        // Exactly 40 pixels short still counts.
        {Event::rested, at(1910, 2450), true, 1950},
        {Event::moved, at(100, 2450), false, std::nullopt},
        {Event::rested, at(1909, 2450), false, std::nullopt},
        // Sending jumps to the end from anywhere.
        {Event::jump, at(100, 2450), true, 1950},
    };
    // The steps share this pin, so their order matters: each starts from the state the previous
    // one left.
    EndPin pin;
    int index = 0;
    for (const auto& step : steps) {
        std::optional<double> scroll;
        switch (step.event) {
        case Event::grow: scroll = pin.follow(step.geometry); break;
        // moved() takes no geometry: even at 1870, only 30 short of the end at 1900, the pin stays
        // let go until the list rests.
        case Event::moved: pin.moved(); break;
        case Event::rested: scroll = pin.rested(step.geometry); break;
        case Event::jump: scroll = pin.jump(step.geometry); break;
        }
        EXPECT_EQ(pin.following(), step.following) << "step " << index;
        EXPECT_EQ(scroll, step.scroll) << "step " << index;
        ++index;
    }
}

TEST(EndPin, OnlyABlankListTallerThanItsViewByMoreThanAPixelIsNudged) {
    struct Case {
        std::string name;
        EndPin::Geometry at;
        bool anyRowShown;
        bool blank;
        double nudged;
    };
    const std::vector<Case> cases{
        {"no row shown, content much taller", at(300, 1000), false, true, 299},
        {"a row shows", at(300, 1000), true, false, 299},
        {"content one pixel taller: never nudged", at(0, 501), false, false, 1},
        {"content just over a pixel taller", at(0, 501.5), false, true, 1},
        {"content shorter than the view", at(0, 200), false, false, 1},
        {"at the top the nudge goes down", at(-40, 1000, 500, -40), false, true, -39},
        {"below a negative top it goes up", at(-10, 1000, 500, -40), false, true, -11},
    };
    // The nudge is checked even where the list is not blank, since nudged() does not ask whether
    // one is due. It goes up a pixel, 300 to 299, except at the top, where it goes down, -40 to
    // -39.
    for (const auto& c : cases) {
        EXPECT_EQ(EndPin::blank(c.at, c.anyRowShown), c.blank) << c.name;
        EXPECT_DOUBLE_EQ(EndPin::nudged(c.at), c.nudged) << c.name;
    }
}
