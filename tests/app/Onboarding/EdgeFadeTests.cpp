#include <gtest/gtest.h>

#include <cmath>

#include <QSignalSpy>

#include "app/Onboarding/EdgeFade.hpp"

namespace korvanta::app {
namespace {

TEST(EdgeFade, EachEdgeFadesAsFarAsTheContentRunsOnPastIt) {
    struct Case {
        const char* name;
        double contentY, contentHeight, height;
        double top, bottom;
    };
    // An area 400 high, fades of 24.
    const Case cases[] = {
        {"content fits", 0, 400, 400, 0, 0},
        {"shorter content", 0, 250, 400, 0, 0},
        {"at the top of a long page", 0, 700, 400, 0, 1},
        {"just scrolled", 6, 700, 400, 0.25, 1},
        {"in the middle", 150, 700, 400, 1, 1},
        {"near the end", 288, 700, 400, 1, 0.5},
        {"at the end", 300, 700, 400, 1, 0},
        {"overshoot at the top", -30, 700, 400, 0, 1},
        {"overshoot at the end", 330, 700, 400, 1, 0},
        {"a point too long", 0, 401, 400, 0, 1.0 / 24},
    };
    for (const Case& c : cases) {
        const auto edges = EdgeFade::of(c.contentY, c.contentHeight, c.height);
        EXPECT_NEAR(edges.top, c.top, 1e-12) << c.name;
        EXPECT_NEAR(edges.bottom, c.bottom, 1e-12) << c.name;
        EXPECT_NEAR(edges.topStop, 24.0 / 400, 1e-12) << c.name;
        EXPECT_NEAR(edges.bottomStop, 1 - 24.0 / 400, 1e-12) << c.name;
    }
}

TEST(EdgeFade, ShortOrBrokenAreasNeverCrossOrFade) {
    // An area 30 high: each fade takes at most half of it.
    const auto small = EdgeFade::of(10, 200, 30);
    EXPECT_DOUBLE_EQ(small.topStop, 0.5);
    EXPECT_DOUBLE_EQ(small.bottomStop, 0.5);
    EXPECT_NEAR(small.top, 10.0 / 24, 1e-12);
    EXPECT_DOUBLE_EQ(small.bottom, 1);
    struct Case {
        const char* name;
        double contentY, contentHeight, height, reach;
    };
    const Case broken[] = {
        {"no height", 0, 700, 0, 24},   {"negative height", 0, 700, -5, 24}, {"NaN offset", NAN, 700, 400, 24},
        {"endless content", 0, INFINITY, 400, 24}, {"no reach", 50, 700, 400, 0}, {"NaN reach", 50, 700, 400, NAN},
    };
    for (const Case& c : broken) {
        const auto edges = EdgeFade::of(c.contentY, c.contentHeight, c.height, c.reach);
        EXPECT_EQ(edges.top, 0) << c.name;
        EXPECT_EQ(edges.bottom, 0) << c.name;
        EXPECT_EQ(edges.topStop, 0) << c.name;
        EXPECT_EQ(edges.bottomStop, 1) << c.name;
    }
}

TEST(EdgeFade, TheObjectFollowsItsAreaAndSaysWhenItMasks) {
    EdgeFade fade;
    QSignalSpy changed(&fade, &EdgeFade::changed);
    fade.setHeight(400);
    fade.setContentHeight(400);
    EXPECT_FALSE(fade.active());
    fade.setContentHeight(700);
    EXPECT_TRUE(fade.active());
    EXPECT_EQ(fade.bottom(), 1);
    fade.setContentY(12);
    EXPECT_DOUBLE_EQ(fade.top(), 0.5);
    const int before = changed.count();
    fade.setContentY(12);
    EXPECT_EQ(changed.count(), before);
    fade.setReach(48);
    EXPECT_DOUBLE_EQ(fade.top(), 0.25);
    EXPECT_DOUBLE_EQ(fade.topStop(), 48.0 / 400);
}

} // namespace
} // namespace korvanta::app
