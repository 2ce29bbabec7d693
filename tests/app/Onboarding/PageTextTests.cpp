#include "app/Onboarding/PageText.hpp"

#include <gtest/gtest.h>

#include "app/Onboarding/Entrance.hpp"

namespace korvanta::app {
namespace {

TEST(PageText, TrackingTightensAtItsThresholds) {
    struct Case {
        double size, title, text;
    };
    const Case cases[] = {{26, 0.23, 0}, {25.9, 0.34, 0}, {22, 0.34, 0}, {14, 0.34, 0}, {13.5, 0.34, -0.1}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(PageText::titleTracking(c.size), c.title) << c.size;
        EXPECT_DOUBLE_EQ(PageText::textTracking(c.size), c.text) << c.size;
    }
}

TEST(PageText, LineSpacingMakesUpTheLineHeightAndIsNeverNegative) {
    struct Case {
        const char* name;
        double multiple, size, natural, extra;
    };
    const Case cases[] = {
        {"body text", 1.45, 14, 17, 3.3},
        {"tall font", 1.45, 14, 21, 0},
        {"exactly natural", 1, 20, 20, 0},
        {"not a number", 1.45, 14, NAN, 0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(PageText::lineExtra(c.multiple, c.size, c.natural), c.extra, 1e-9) << c.name;
    }
}

TEST(PageText, ElementsEnterInTheOrderOfTheirDelays) {
    // The welcome page's row of six tiles, after the text at order 2.
    const double welcome[] = {0.12, 0.15, 0.18, 0.21, 0.24, 0.27};
    for (int n = 1; n <= 6; ++n) {
        EXPECT_NEAR(PageText::entranceDelay(2, n), welcome[n - 1], 1e-9) << n;
    }
    // The results page's four draws all start before its title at order 3 (0.135).
    const double draws[] = {0.03, 0.06, 0.09, 0.12};
    for (int n = 1; n <= 4; ++n) {
        EXPECT_NEAR(PageText::entranceDelay(0, n), draws[n - 1], 1e-9) << n;
        EXPECT_LT(PageText::entranceDelay(0, n), PageText::entranceDelay(3, 0));
    }
    // A page revealed with the first showing's hold.
    EXPECT_NEAR(Entrance::start(0.25, 0.1), 0.35, 1e-9);
}

// An entrance on its page's clock: nothing before its start (the hold plus its delay), all of it
// 0.32 s later, ease-out between (ahead of linear, never past 1), and the page whole when its
// latest entrance has ended.
TEST(PageText, AnEntranceFollowsItsPagesClock) {
    struct Case {
        double seconds, hold, delay;
        double low, high;
    };
    for (const Case& c : {Case{0, 0.25, 0, 0, 0}, Case{0.25, 0.25, 0, 0, 0}, Case{0.3, 0.25, 0.1, 0, 0},
                          Case{0.58, 0.25, 0, 1, 1}, Case{5, 0, 0.27, 1, 1}, Case{-1, 0, 0, 0, 0},
                          // Half-way in time: past half-way in opacity (ease-out), short of all.
                          Case{0.16, 0, 0, 0.6, 0.9}, Case{0.25 + 0.12 + 0.16, 0.25, 0.12, 0.6, 0.9}}) {
        const double progress = PageText::entranceProgress(c.seconds, c.hold, c.delay);
        EXPECT_GE(progress, c.low) << c.seconds << " " << c.hold << " " << c.delay;
        EXPECT_LE(progress, c.high) << c.seconds << " " << c.hold << " " << c.delay;
    }
    double last = 0;
    for (double t = 0; t <= 0.4; t += 0.01) {
        const double progress = Entrance::progress(t, 0, 0);
        EXPECT_GE(progress, last) << t;
        last = progress;
    }
    // The welcome page at launch: the quarter-second hold and its last tile's 0.27.
    EXPECT_NEAR(PageText::entrancesEnd(0.25, 0.27), 0.84, 1e-9);
    EXPECT_NEAR(PageText::entrancesEnd(0, 0.18), 0.5, 1e-9);
}

TEST(PageText, EachStyleGrowsFromItsOwnScale) {
    EXPECT_DOUBLE_EQ(PageText::hiddenScale("fade"), 1);
    EXPECT_DOUBLE_EQ(PageText::hiddenScale("settle"), 0.98);
    EXPECT_DOUBLE_EQ(PageText::hiddenScale("pop"), 0.92);
    EXPECT_DOUBLE_EQ(PageText::hiddenScale("sent"), 0.9);
    EXPECT_DOUBLE_EQ(PageText::hiddenScale("unknown"), 1);
}

} // namespace
} // namespace korvanta::app
