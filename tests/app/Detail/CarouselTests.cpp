#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QEvent>
#include <QObject>
#include <QVariant>
#include <QSignalSpy>

#include "app/Detail/CarouselScroller.hpp"
#include "app/Detail/CarouselTrack.hpp"
#include "app/Detail/DetailGeometry.hpp"
#include "tests/app/Support/EventLoop.hpp"

namespace korvanta::app {
namespace {

TEST(CarouselScroller, CurveEasesOutSteeplyAndEndsAtOne) {
    struct Case {
        double t;
        double value;
    };
    for (const auto& c : std::vector<Case>{
             {0, 6.44e-8}, {0.1, 0.26982}, {0.25, 0.77913}, {0.5, 0.95481}, {0.75, 0.99235}, {1, 1}}) {
        EXPECT_NEAR(CarouselScroller::curve(c.t), c.value, 1e-4) << "t = " << c.t;
    }
    // Not exactly 0 at the start: the parameter is taken at the last interval's midpoint.
    EXPECT_GT(CarouselScroller::curve(0), 0);
    EXPECT_LT(CarouselScroller::curve(0), 1e-7);
    EXPECT_NEAR(CarouselScroller::curve(1), 1, 1e-15);
    // Rises throughout.
    double last = -1;
    for (int i = 0; i <= 100; ++i) {
        double value = CarouselScroller::curve(i / 100.0);
        EXPECT_GE(value, last) << i;
        last = value;
    }
}

TEST(CarouselTrack, NearestRoundsHalvesAwayFromZeroAndIsNotClamped) {
    struct Case {
        double offset;
        long nearest;
    };
    for (const auto& c : std::vector<Case>{{49, 0}, {50, 1}, {-300, -1}, {-100, 0}, {-250, -1}, {500, 2}, {649.9, 2}}) {
        EXPECT_EQ(CarouselTrack::nearest(c.offset, 100, 300), c.nearest) << "offset " << c.offset;
    }
    // Values that are not finite keep what the caller had.
    EXPECT_EQ(CarouselTrack::nearest(NAN, 100, 300, 4), 4);
    EXPECT_EQ(CarouselTrack::nearest(1e300, 0, 1e-300, 2), 2);
}

TEST(CarouselTrack, TellsOnlyOfARealChangeOfOffsetAndBand) {
    test::AppFixture app;
    CarouselTrack track;
    QSignalSpy offsets(&track, &CarouselTrack::offsetChanged);
    QSignalSpy bands(&track, &CarouselTrack::bandChanged);
    track.setSlotHeight(300);
    track.setMargin(100);
    track.setOffset(200);
    track.setOffset(200);
    EXPECT_EQ(offsets.count(), 1);
    track.settleBand();
    track.settleBand();
    EXPECT_EQ(track.band(), 1);
    EXPECT_EQ(bands.count(), 1);
    // Scrolling within the slot moves the offset but not the band.
    track.setOffset(240);
    track.settleBand();
    EXPECT_EQ(offsets.count(), 2);
    EXPECT_EQ(bands.count(), 1);
    // A slot height that is not positive counts as 1.
    track.setSlotHeight(0);
    EXPECT_EQ(track.slotHeight(), 1);
}

// The scroll view as the scroller sees it: an object with a content offset (a dynamic property
// here), recording each write and whether the scroller said it was writing.
class FakeView : public QObject {
public:
    FakeView() {
        setContentY(0);
        writes.clear();
        installEventFilter(this);
    }
    void setContentY(double value) { setProperty("contentY", value); }
    double y() const { return property("contentY").toDouble(); }
    std::vector<double> writes;
    std::function<void()> written;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::DynamicPropertyChange) {
            writes.push_back(y());
            if (written) {
                written();
            }
        }
        return false;
    }
};

TEST(CarouselScroller, AnimatesOverAFixedTimeAndRetargetsFromWhereTheViewIs) {
    test::AppFixture app;
    FakeView view;
    CarouselScroller scroller;
    double clock = 10;
    scroller.now = [&] { return clock; };

    // Without a view nothing happens.
    scroller.move(500, true);
    EXPECT_FALSE(scroller.animating());

    scroller.setView(&view);
    bool sawWriting = false;
    view.written = [&] { sawWriting = scroller.writing(); };
    scroller.move(600, true);
    ASSERT_TRUE(scroller.animating());
    EXPECT_TRUE(view.writes.empty());
    clock += 0.075;
    scroller.tick();
    EXPECT_NEAR(view.y(), 600 * CarouselScroller::curve(0.25), 1e-9);
    EXPECT_TRUE(sawWriting);
    EXPECT_FALSE(scroller.writing());

    // A retarget starts from here with a fresh clock of 0.3 s.
    const double here = view.y();
    scroller.move(0, true);
    clock += 0.15;
    scroller.tick();
    EXPECT_NEAR(view.y(), here + (0 - here) * CarouselScroller::curve(0.5), 1e-9);
    EXPECT_TRUE(scroller.animating());
    clock += 0.2;
    scroller.tick();
    EXPECT_DOUBLE_EQ(view.y(), here + (0 - here) * CarouselScroller::curve(1));
    EXPECT_FALSE(scroller.animating());

    // Half a point or less jumps, and stops a running animation.
    view.setContentY(100);
    scroller.move(400, true);
    ASSERT_TRUE(scroller.animating());
    scroller.move(100.5, true);
    EXPECT_FALSE(scroller.animating());
    EXPECT_EQ(view.y(), 100.5);
    // Not animated: at once.
    scroller.move(-80, false);
    EXPECT_EQ(view.y(), -80);

    // The frame timer drives it on its own too.
    clock = 0;
    scroller.now = [] {
        static auto start = std::chrono::steady_clock::now();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    scroller.move(300, true);
    EXPECT_TRUE(test::waitUntil([&] { return !scroller.animating(); }, 5000));
    EXPECT_NEAR(view.y(), 300, 1e-6);
}

TEST(DetailGeometry, FollowsTheViewsSizeAndScale) {
    struct Case {
        std::string name;
        double width, height, scale;
        double side, shown, gap, slotHeight, margin;
        int pixels;
    };
    for (const auto& c : std::vector<Case>{
             {"a window of 1000 × 800 at scale 2", 1000, 800, 2, 632.88, 516.8, 85.6, 602.4, 98.8, 1254},
             {"a very small window", 1000, 200, 1, 120, 97.99, 40, 137.99, 31.0, 128},
             {"a very small window at scale 2", 1000, 200, 2, 120, 97.99, 40, 137.99, 31.0, 256},
             {"a narrow window: the width limits", 600, 900, 2, 536, 437.69, 175.15, 612.85, 143.58, 1088},
             {"no size yet", 0, 0, 1, 120, 97.99, 40, 137.99, 0, 128},
             {"sizes that are not numbers", NAN, INFINITY, -1, 120, 97.99, 40, 137.99, 0, 128},
         }) {
        DetailGeometry g = DetailGeometry::of(c.width, c.height, c.scale);
        EXPECT_NEAR(g.side, c.side, 0.01) << c.name;
        EXPECT_NEAR(g.shown, c.shown, 0.01) << c.name;
        EXPECT_NEAR(g.gap, c.gap, 0.01) << c.name;
        EXPECT_NEAR(g.slotHeight, c.slotHeight, 0.01) << c.name;
        EXPECT_NEAR(g.margin, c.margin, 0.01) << c.name;
        EXPECT_EQ(g.pixels, c.pixels) << c.name;
    }
}

} // namespace
} // namespace korvanta::app
