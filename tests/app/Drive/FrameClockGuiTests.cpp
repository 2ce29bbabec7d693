#include <gtest/gtest.h>

#include <vector>

#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "app/Drive/FrameClock.hpp"
#include "tests/app/Support/EventLoop.hpp"

using namespace korvanta::app;

namespace {

// A shown window that draws nothing by itself: every frame after the first is one the clock
// asked for.
struct IdleWindow {
    IdleWindow() {
        window.resize(120, 80);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, korvanta::test::windowWait));
        // The first frame of a new window comes on its own; let it pass.
        QSignalSpy first(&window, &QQuickWindow::afterAnimating);
        window.update();
        first.wait(2000);
    }
    QQuickWindow window;
};

} // namespace

TEST(FrameClock, OneClockPerWindowSharedByEveryHolder) {
    IdleWindow idle;
    FrameClock* clock = FrameClock::of(&idle.window);
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(FrameClock::of(&idle.window), clock);
    EXPECT_EQ(FrameClock::of(nullptr), nullptr);
    QQuickWindow other;
    EXPECT_NE(FrameClock::of(&other), clock);
}

TEST(FrameClock, AHeldClockKeepsAnIdleWindowDrawingWithRisingTimes) {
    IdleWindow idle;
    FrameClock* clock = FrameClock::of(&idle.window);
    std::vector<double> times;
    QObject::connect(clock, &FrameClock::frame, [&times](double seconds) { times.push_back(seconds); });
    const double before = FrameClock::now();
    clock->hold();
    // Nothing in the window animates: only the clock's own requests bring these frames.
    ASSERT_TRUE(QTest::qWaitFor([&times] { return times.size() >= 5; }, 5000));
    EXPECT_GE(times.front(), before);
    for (std::size_t i = 1; i < times.size(); ++i) {
        EXPECT_GT(times[i], times[i - 1]) << i;
    }
    EXPECT_LE(times.back(), FrameClock::now());
    clock->release();
}

TEST(FrameClock, TheClockRunsUntilTheLastHolderLetsGo) {
    IdleWindow idle;
    FrameClock* clock = FrameClock::of(&idle.window);
    int frames = 0;
    QObject::connect(clock, &FrameClock::frame, [&frames](double) { ++frames; });
    clock->hold();
    clock->hold();
    clock->release();
    EXPECT_TRUE(clock->running());
    ASSERT_TRUE(QTest::qWaitFor([&frames] { return frames >= 2; }, 5000));
    clock->release();
    EXPECT_FALSE(clock->running());
    // A release too many does not wrap the count.
    clock->release();
    EXPECT_FALSE(clock->running());
    // A frame the window draws for its own reasons is no longer told.
    const int told = frames;
    QSignalSpy drawn(&idle.window, &QQuickWindow::afterAnimating);
    idle.window.update();
    ASSERT_TRUE(drawn.wait(korvanta::test::windowWait));
    EXPECT_EQ(frames, told);
}

TEST(FrameClock, TheNominalIntervalFallsBackToSixtyFramesASecond) {
    struct Case {
        double rate;
        double interval;
    };
    const Case cases[] = {{60, 1.0 / 60}, {120, 1.0 / 120}, {0, 1.0 / 60}, {-5, 1.0 / 60}, {std::nan(""), 1.0 / 60}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(FrameClock::nominalFor(c.rate), c.interval) << c.rate;
    }
}
