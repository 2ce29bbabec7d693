/*
 * Checks which drive DriveLauncher::kind picks from the background flag and the environment: none
 * in the foreground, none for an unset or empty variable, and perf ahead of chat when both are
 * set.
 */
#include <gtest/gtest.h>

#include "app/App/DriveLauncher.hpp"

using namespace korvanta;
using namespace korvanta::app;

TEST(DriveLauncher, OnlyABackgroundLaunchWithANonEmptyVariableRunsADrive) {
    using Kind = DriveLauncher::Kind;
    struct Case {
        bool background;
        Environment environment;
        Kind kind;
    };
    // An empty KORVANTA_PERF_DRIVE counts as unset, so it does not hold back the chat drive named
    // beside it.
    const Case cases[] = {
        {false, {{"KORVANTA_CHAT_DRIVE", "/s.json"}}, Kind::none},
        {false, {{"KORVANTA_PERF_DRIVE", "scroll"}}, Kind::none},
        {true, {}, Kind::none},
        {true, {{"KORVANTA_CHAT_DRIVE", ""}}, Kind::none},
        {true, {{"KORVANTA_CHAT_DRIVE", "/s.json"}}, Kind::chat},
        {true, {{"KORVANTA_PERF_DRIVE", "open"}}, Kind::perf},
        {true, {{"KORVANTA_PERF_DRIVE", ""}, {"KORVANTA_CHAT_DRIVE", "/s.json"}}, Kind::chat},
        // Both drives quit the application: the performance scenario alone runs.
        {true, {{"KORVANTA_PERF_DRIVE", "memory"}, {"KORVANTA_CHAT_DRIVE", "/s.json"}}, Kind::perf},
    };
    int row = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(DriveLauncher::kind(c.background, c.environment), c.kind) << "row " << row;
        ++row;
    }
}
