#include <vector>

#include <gtest/gtest.h>

#include "app/Drive/PerfWheel.hpp"

using korvanta::app::PerfWheel;
using Phase = PerfWheel::Phase;
using Events = std::vector<PerfWheel::Event>;

TEST(PerfWheel, FractionsCarryAndHalvesRoundAwayFromZero) {
    struct Case {
        std::vector<double> moves;
        std::vector<int> deltas;
    };
    const Case cases[] = {
        {{0.4, 0.4, 0.4}, {0, -1, 0}},          // 0.4 → 0, 0.8 → 1 (carry −0.2), 0.2 → 0
        {{0.5}, {-1}},                          // a half rounds away from zero
        {{-0.5}, {1}},                          // moving up sends positive deltas
        {{2.6, 2.6, 2.6, 2.6, 2.6}, {-3, -2, -3, -2, -3}},
        {{0.0}, {0}},                           // a frame that moves nothing still sends an event
    };
    for (const Case& c : cases) {
        PerfWheel wheel;
        wheel.newPass();
        std::vector<int> deltas;
        for (double move : c.moves) {
            const Events events = wheel.step(move, 0);
            deltas.push_back(events.back().delta);
        }
        EXPECT_EQ(deltas, c.deltas);
    }
}

TEST(PerfWheel, EachWholeSecondBeginsAGestureAndThePassEndEndsIt) {
    PerfWheel wheel;
    wheel.newPass();
    EXPECT_EQ(wheel.step(3, 0), (Events{{-3, Phase::began}}));
    EXPECT_EQ(wheel.step(3, 0), (Events{{-3, Phase::changed}}));
    EXPECT_EQ(wheel.step(3, 1), (Events{{0, Phase::ended}, {-3, Phase::began}}));
    EXPECT_EQ(wheel.step(3, 1), (Events{{-3, Phase::changed}}));
    EXPECT_EQ(wheel.end(), (PerfWheel::Event{0, Phase::ended}));
    EXPECT_FALSE(wheel.end().has_value());
    // The next pass begins a gesture again, even in the same second.
    wheel.newPass();
    EXPECT_EQ(wheel.step(-3, 0), (Events{{3, Phase::began}}));
}

TEST(PerfWheel, TheFallbackIsJudgedOnceAtTheFirstCheckWithTwentyEvents) {
    struct Case {
        const char* name;
        std::vector<long> delivered;  // the counts at each check
        std::vector<double> origins;  // the view's origin y at each check
        bool plain;
        int fallbackAt;               // the check that falls back, -1 for none
    };
    const Case cases[] = {
        {"still after twenty", {1, 10, 19, 20, 21}, {0, 0, 0, 0.5, 0.5}, true, 3},
        {"moved a point", {1, 10, 20, 40}, {0, 0, 1.0, 1.0}, false, -1},
        // An ended and a began event in one step take the count from 19 past 20: judged there.
        {"jumped past twenty", {1, 19, 21, 22}, {100, 100, 100.2, 100.2}, true, 2},
        {"later stills do not count", {1, 20, 40, 60}, {0, 5, 5, 5}, false, -1},
    };
    for (const Case& c : cases) {
        PerfWheel wheel;
        wheel.newPass();
        wheel.step(1, 0);
        int fellBack = -1;
        for (std::size_t i = 0; i < c.delivered.size(); ++i) {
            if (wheel.check(c.delivered[i], c.origins[i])) {
                EXPECT_EQ(fellBack, -1) << c.name << ": fell back twice";
                fellBack = static_cast<int>(i);
            }
        }
        EXPECT_EQ(wheel.plain(), c.plain) << c.name;
        EXPECT_EQ(fellBack, c.fallbackAt) << c.name;
        EXPECT_TRUE(wheel.judged()) << c.name;
    }
}

TEST(PerfWheel, PlainEventsCarryNoPhaseAndTheGestureIsDropped) {
    PerfWheel wheel;
    wheel.newPass();
    wheel.step(2, 0);
    EXPECT_TRUE(wheel.touching());
    EXPECT_FALSE(wheel.check(1, 50));
    ASSERT_TRUE(wheel.check(25, 50.5));
    EXPECT_FALSE(wheel.check(30, 50.5)); // once
    EXPECT_FALSE(wheel.touching());
    EXPECT_EQ(wheel.step(2.4, 0), (Events{{-2, Phase::none}}));
    EXPECT_EQ(wheel.step(2.4, 5), (Events{{-3, Phase::none}}));
    EXPECT_FALSE(wheel.end().has_value());
}

TEST(PerfWheel, EachPassRecordsItsOwnStart) {
    PerfWheel wheel;
    wheel.newPass();
    wheel.check(1, 0);
    wheel.newPass();
    // The new pass starts at 500: twenty events later the view stands there, so it falls back.
    wheel.check(2, 500);
    EXPECT_TRUE(wheel.check(20, 500.5));
}
