#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "app/Drive/PerfPass.hpp"

using korvanta::app::PerfPass;

TEST(PerfPass, CruiseStartsEachSecondAt1500AndFallsTowards750) {
    struct Case {
        double since;
        double speed;
    };
    const Case cases[] = {{0.0, 1500}, {0.5, 1500 * (1 - 0.5 * 0.75)}, {0.999999, 750.0}, {1.0, 1500},
                          {2.25, 1500 * (1 - 0.5 * (1 - 0.75 * 0.75))}, {7.0, 1500}};
    for (const Case& c : cases) {
        EXPECT_NEAR(PerfPass::cruise(c.since), c.speed, 0.01) << c.since;
    }
}

TEST(PerfPass, SpeedIsTheSlowerOfCruiseAndApproachButAtLeast30) {
    struct Case {
        double since;
        double remaining;
        double speed;
    };
    const Case cases[] = {
        {0.0, 100000, 1500},                          // far away: cruise
        {0.0, 100, std::sqrt(600000.0)},              // near: the approach (≈ 774.6)
        {0.9, 200, std::min(std::sqrt(1200000.0), PerfPass::cruise(0.9))},
        {0.0, 0.1, 30},                               // the floor
        {0.0, 0, 30},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(PerfPass::speed(c.since, c.remaining), c.speed, 1e-9) << c.since << " " << c.remaining;
    }
}

TEST(PerfPass, TheFirstFrameOnlyTakesTheTime) {
    PerfPass pass(0, 1000);
    const auto first = pass.advance(5.0);
    EXPECT_FALSE(first.moving);
    EXPECT_FALSE(first.arrived);
    EXPECT_EQ(pass.position(), 0);
    const auto second = pass.advance(5.0 + 1.0 / 60);
    EXPECT_TRUE(second.moving);
    // One frame at the cruise speed of 1/60 s into the pass.
    const double f = 1.0 / 60;
    EXPECT_NEAR(second.move, f * 1500 * (1 - 0.5 * (1 - (1 - f) * (1 - f))), 1e-9);
    EXPECT_EQ(second.flick, 0);
}

TEST(PerfPass, ATargetUnderHalfAPointAwayArrivesOnTheSecondFrame) {
    for (double target : {0.0, 0.3, -0.49}) {
        PerfPass pass(0, target);
        EXPECT_FALSE(pass.advance(1.0).arrived) << target;
        const auto step = pass.advance(1.0 + 1.0 / 60);
        EXPECT_TRUE(step.arrived) << target;
        EXPECT_NEAR(pass.position(), target, 1e-12);
    }
}

TEST(PerfPass, PassesArriveExactlyInBothDirectionsWithoutOvershoot) {
    struct Case {
        double from;
        double to;
    };
    const Case cases[] = {{0, 12000}, {12000, 0}, {-3, 250.25}, {5000, 4999}};
    for (const Case& c : cases) {
        PerfPass pass(c.from, c.to);
        double t = 10;
        int frames = 0;
        double last = c.from;
        while (!pass.advance(t).arrived && frames < 100000) {
            // Never past the target, always towards it.
            EXPECT_LE(std::abs(c.to - pass.position()), std::abs(c.to - last) + 1e-9);
            last = pass.position();
            t += 1.0 / 60;
            ++frames;
        }
        EXPECT_LT(frames, 100000);
        EXPECT_LT(std::abs(pass.position() - c.to), PerfPass::arrival) << c.from << " → " << c.to;
    }
}

TEST(PerfPass, FlicksCountWholeSecondsFromTheFirstFrame) {
    PerfPass pass(0, 1e9);
    pass.advance(100.0);
    std::vector<long> flicks;
    for (double t : {100.5, 100.99, 101.0, 102.7, 103.0001}) {
        flicks.push_back(pass.advance(t).flick);
    }
    EXPECT_EQ(flicks, (std::vector<long>{0, 0, 1, 2, 3}));
}

TEST(PerfPass, AFrameTimeGoingBackMovesNothing) {
    PerfPass pass(0, 1000);
    pass.advance(2.0);
    const auto step = pass.advance(1.0);
    EXPECT_EQ(step.move, 0);
    EXPECT_FALSE(step.arrived);
}
