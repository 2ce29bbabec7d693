/*
 * Checks the queue of write jobs: its order, its byte limit and its refusal after stop. A job
 * blocked on a mutex keeps the worker busy, so the queue fills in a known way.
 */
#include "app/Images/ThumbWriter.hpp"

#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace korvanta::app {
namespace {

TEST(ThumbWriter, RunsJobsInOrderAndHoldsOnlySoMuchImageAtOnce) {
    constexpr std::size_t MiB = 1 << 20;
    ThumbWriter writer(64 * MiB);
    std::mutex gate;
    std::vector<std::string> ran;
    gate.lock();
    writer.enqueue([&] { std::lock_guard wait(gate); ran.push_back("gate"); });
    EXPECT_TRUE(writer.enqueue([&] { ran.push_back("first"); }, 30 * MiB));
    EXPECT_TRUE(writer.enqueue([&] { ran.push_back("second"); }, 30 * MiB));
    // 30 + 30 MiB fit under 64, a third 30 would make 90. The widths job names no size and is
    // still taken.
    EXPECT_FALSE(writer.enqueue([&] { ran.push_back("third"); }, 30 * MiB)) << "past 64 MiB: not written";
    writer.enqueue([&] { ran.push_back("widths"); });
    // The blocked gate job counts too: gate, first, second, widths.
    EXPECT_EQ(writer.backlog(), 4u);
    EXPECT_EQ(writer.dropped(), 1u);
    gate.unlock();
    writer.waitIdle();
    EXPECT_EQ(ran, (std::vector<std::string>{"gate", "first", "second", "widths"}));
    EXPECT_TRUE(writer.enqueue([&] { ran.push_back("fourth"); }, 60 * MiB)) << "room again once written";
    writer.waitIdle();

    // Stopped, it takes nothing more.
    writer.stop(std::chrono::milliseconds(0));
    EXPECT_FALSE(writer.enqueue([&] { ran.push_back("late"); }, 1));
    EXPECT_EQ(ran.back(), "fourth");
}

} // namespace
} // namespace korvanta::app
