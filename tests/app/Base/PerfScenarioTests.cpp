#include <gtest/gtest.h>

#include "app/Base/PerfScenario.hpp"

using korvanta::Environment;
using korvanta::app::PerfScenario;

TEST(PerfScenario, OnlyABackgroundLaunchWithANonEmptyNameHasAScenario) {
    struct Case {
        bool background;
        Environment environment;
        std::optional<std::string> scenario;
    };
    const Case cases[] = {
        {true, {{"KORVANTA_PERF_DRIVE", "scroll"}}, "scroll"},
        {true, {{"KORVANTA_PERF_DRIVE", "bogus"}}, "bogus"},
        {true, {{"KORVANTA_PERF_DRIVE", " "}}, " "},
        {true, {{"KORVANTA_PERF_DRIVE", ""}}, std::nullopt},
        {true, {}, std::nullopt},
        {false, {{"KORVANTA_PERF_DRIVE", "scroll"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PerfScenario::of(c.background, c.environment), c.scenario);
    }
    // The test programs are no background launch.
    EXPECT_FALSE(PerfScenario::set());
}
