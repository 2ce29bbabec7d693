/*
 * Checks the counting of frame gaps from plain numbers in seconds, with no window or real clock.
 * The first tick just sets the starting point; each later one closes a gap, which is judged
 * against one and a half nominal intervals and, while a stretch is on, also kept for the
 * percentiles.
 */
#include <gtest/gtest.h>

#include "app/Drive/FrameTally.hpp"

using namespace korvanta;

TEST(FrameTally, AGapIsLongOnlyPastOneAndAHalfFrames) {
    struct Case {
        double gap;
        bool isLong;
    };
    // At the default 60 frames a second the limit is 1.5 / 60 = 0.025 s, and a gap of exactly that
    // is not long.
    const Case cases[] = {{0.0166, false}, {0.025, false}, {0.0251, true}, {0.5, true}};
    for (const Case& c : cases) {
        FrameTally tally(0.0);
        tally.tick(2.0);
        tally.tick(2.0 + c.gap);
        EXPECT_EQ(tally.longFrames().size(), c.isLong ? 1u : 0u) << c.gap;
        EXPECT_EQ(tally.frames(), 1);
    }
}

TEST(FrameTally, ReportRoundsPlacesAndCountsFramesAfterTheFirst) {
    FrameTally tally(10.0);
    tally.tick(11.0);
    tally.tick(11.23456);
    tally.tick(11.23456 + 0.0333);
    tally.tick(11.23456 + 0.0333 + 0.016);
    // A long frame is listed by its gap's start, counted from the constructor's time, and its
    // length: 11.0 - 10.0 gives 1.0, and 1.23456 rounds to 1.235. The 16 ms gap adds to "frames"
    // alone.
    EXPECT_EQ(tally.report(true),
              nlohmann::json::parse(
                  R"({"frames": 3, "long": 2, "worstMs": 234.6, "longFrames": [[1.0, 234.6], [1.235, 33.3]], "visible": true})"));
}

TEST(FrameTally, OneCallbackGivesAnEmptyReport) {
    FrameTally tally(1.0);
    tally.tick(1.5);
    EXPECT_EQ(tally.report(false),
              nlohmann::json::parse(R"({"frames": 0, "long": 0, "worstMs": 0.0, "longFrames": [], "visible": false})"));
}

TEST(FrameTally, TheThresholdFollowsTheScreensInterval) {
    // One and a half frames at 30 a second last 50 ms, so 45 ms passes.
    FrameTally slow(0.0, 1.0 / 30.0);
    slow.tick(1.0);
    slow.tick(1.045);
    EXPECT_TRUE(slow.longFrames().empty());
    FrameTally unusable(0.0, 0.0);
    unusable.tick(1.0);
    unusable.tick(1.03);
    EXPECT_EQ(unusable.longFrames().size(), 1u);
}

TEST(FrameTally, OnlyGapsEndingInsideAStretchMakeItsSpread) {
    FrameTally tally(0.0);
    tally.tick(1.0);
    tally.tick(1.5); // before the stretch: not kept
    // The next gap starts at the tick before this call but ends inside the stretch, so it counts.
    tally.setStretch(true);
    double at = 1.5;
    // Twenty gaps: eighteen of 10 ms, one of 20 ms, one of 40 ms.
    for (int i = 0; i < 18; ++i) {
        at += 0.010;
        tally.tick(at);
    }
    at += 0.020;
    tally.tick(at);
    at += 0.040;
    tally.tick(at);
    tally.setStretch(false);
    tally.tick(at + 2.0); // after it: not kept
    ASSERT_EQ(tally.stretchGaps().size(), 20u);
    // Of 20 sorted gaps, 95 percent reaches the 19th (20 ms), 90 percent the 18th (10 ms) and 100
    // percent the last (40 ms).
    EXPECT_NEAR(tally.stretchPercentile(0.95), 0.020, 1e-9);
    EXPECT_NEAR(tally.stretchPercentile(0.90), 0.010, 1e-9);
    EXPECT_NEAR(tally.stretchPercentile(1.0), 0.040, 1e-9);
    EXPECT_EQ(tally.stretchLong(), 1);
    // The 0.5 s and 2 s gaps outside the stretch are still long frames, beside the 40 ms one
    // inside.
    EXPECT_EQ(tally.longFrames().size(), 3u);
}

TEST(FrameTally, NoStretchGivesNoSpread) {
    FrameTally tally(0.0);
    tally.tick(1.0);
    tally.tick(1.1);
    EXPECT_EQ(tally.stretchPercentile(0.95), 0.0);
    EXPECT_EQ(tally.stretchLong(), 0);
}
