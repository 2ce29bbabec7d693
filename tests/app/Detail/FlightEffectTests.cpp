#include "app/Detail/FlightEffect.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/Detail/FlightDriver.hpp"
#include "app/Detail/FlightRun.hpp"
#include "app/Detail/IconFlightMotion.hpp"

namespace korvanta::app {
namespace {

// A square frame of `side` centred at (x, y).
CellFrame centred(double x, double y, double side) { return CellFrame{x - side / 2, y - side / 2, side, side}; }

TEST(FlightEffect, MovesTheRenderLinearlyFromTheCellToItsPlace) {
    const CellFrame cell = centred(300, 400, 180);
    const CellFrame home = centred(700, 380, 520);
    struct Row {
        bool flying;
        bool hasCell;
        bool reduce;
        double progress;
        double scale, dx, dy, opacity;
    };
    const Row rows[] = {
        {true, true, false, 0, 180.0 / 520.0, -400, 20, 1},
        {true, true, false, 0.5, (1 + 180.0 / 520.0) / 2, -200, 10, 1},
        {true, true, false, 1, 1, 0, 0, 1},
        // Reduce motion, or no frame to fly from: a fade in place.
        {true, true, true, 0, 1, 0, 0, 0},
        {true, true, true, 0.5, 1, 0, 0, 0.5},
        {true, true, true, 1, 1, 0, 0, 1},
        {true, false, false, 0.25, 1, 0, 0, 0.25},
        // No flight: the render stands still whatever the progress.
        {false, true, false, 0, 1, 0, 0, 1},
        {false, false, true, 0.3, 1, 0, 0, 1},
        // A progress past either end stays at that end.
        {true, true, false, -0.5, 180.0 / 520.0, -400, 20, 1},
        {true, true, false, 1.5, 1, 0, 0, 1},
    };
    for (const Row& row : rows) {
        const auto effect = FlightEffect::of(row.flying, row.hasCell ? std::optional(cell) : std::nullopt, home,
                                             row.progress, row.reduce);
        const std::string where = "flying=" + std::to_string(row.flying) + " cell=" + std::to_string(row.hasCell) +
                                  " reduce=" + std::to_string(row.reduce) + " p=" + std::to_string(row.progress);
        EXPECT_NEAR(effect.scale, row.scale, 1e-9) << where;
        EXPECT_NEAR(effect.dx, row.dx, 1e-9) << where;
        EXPECT_NEAR(effect.dy, row.dy, 1e-9) << where;
        EXPECT_NEAR(effect.opacity, row.opacity, 1e-9) << where;
    }
    EXPECT_NEAR(FlightEffect::of(true, cell, home, 0, false).scale, 0.346, 5e-4);
    EXPECT_NEAR(FlightEffect::of(true, cell, home, 0.5, false).scale, 0.673, 5e-4);
}

TEST(FlightEffect, ATinyOrBrokenRenderNeverDividesByItsWidth) {
    const CellFrame cell = centred(100, 100, 60);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        CellFrame home;
        double scale;
    };
    const Row rows[] = {
        {CellFrame{0, 0, 1, 1}, 1 + 0.5 * (60 - 1)},
        {CellFrame{0, 0, 0.25, 0.25}, 1 + 0.5 * (60 - 1)},
        {CellFrame{0, 0, 0, 0}, 1 + 0.5 * (60 - 1)},
        {CellFrame{0, 0, -40, -40}, 1 + 0.5 * (60 - 1)},
        {CellFrame{0, 0, 2, 2}, 1 + 0.5 * (30 - 1)},
    };
    for (const Row& row : rows) {
        const auto effect = FlightEffect::of(true, cell, row.home, 0.5, false);
        EXPECT_NEAR(effect.scale, row.scale, 1e-9) << row.home.width;
        EXPECT_TRUE(std::isfinite(effect.dx) && std::isfinite(effect.dy));
    }
    for (const CellFrame home : {CellFrame{nan, nan, nan, nan}, CellFrame{0, 0, inf, inf}}) {
        const auto effect = FlightEffect::of(true, CellFrame{nan, 0, inf, 10}, home, nan, false);
        EXPECT_TRUE(std::isfinite(effect.scale) && std::isfinite(effect.dx) && std::isfinite(effect.dy) &&
                    std::isfinite(effect.opacity));
    }
}

TEST(Arrival, LeavesQuicklyDownwardsAndComesBackAfterItsDelay) {
    struct Row {
        bool shown;
        bool reduce;
        double opacity, offset, delay, seconds;
    };
    const Row rows[] = {
        {true, false, 1, 0, 0.16, 0.36},
        {true, true, 1, 0, 0.16, 0.36},
        {false, false, 0, 8, 0, 0.15},
        {false, true, 0, 0, 0, 0.15},
    };
    for (const Row& row : rows) {
        const Arrival arrival = Arrival::of(row.shown, 0.16, row.reduce);
        EXPECT_EQ(arrival, (Arrival{row.opacity, row.offset, row.delay, row.seconds}))
            << "shown=" << row.shown << " reduce=" << row.reduce;
    }
}

TEST(IconFlightMotion, CurvesRunFromStartToEndAndTheRendersEaseOutEarly) {
    using Kind = IconFlightMotion::Kind;
    for (Kind kind : {Kind::render, Kind::renderHome, Kind::gridFade, Kind::text, Kind::textOut}) {
        const QEasingCurve curve = IconFlightMotion::curve(kind);
        EXPECT_NEAR(curve.valueForProgress(0), 0, 1e-6);
        EXPECT_NEAR(curve.valueForProgress(1), 1, 1e-6);
        EXPECT_GT(curve.valueForProgress(0.5), 0.8);
    }
    EXPECT_DOUBLE_EQ(IconFlightMotion::seconds(Kind::render), 0.42);
    EXPECT_DOUBLE_EQ(IconFlightMotion::seconds(Kind::renderHome), 0.34);
    EXPECT_DOUBLE_EQ(IconFlightMotion::seconds(Kind::gridFade), 0.2);
}

IconFlight flight(const std::string& id, IconFlight::Way way, bool withCell = true) {
    IconFlight f;
    f.id = id;
    f.way = way;
    f.set = "set-001";
    f.slug = "sun";
    if (withCell) {
        f.cell = CellFrame{10, 10, 180, 180};
    }
    return f;
}

TEST(FlightRun, EscapeDuringAnOpeningTurnsTheRenderRoundAndOnlyTheHomeFlightLands) {
    FlightRun run;
    const IconFlight opening = flight("a", IconFlight::Way::open);
    EXPECT_EQ(FlightRun::startProgress(opening), 0);
    EXPECT_EQ(run.follow(opening, 0), (FlightRun::Animation{"a", 0, 1, IconFlightMotion::Kind::render}));
    // The same flight told again starts nothing new.
    EXPECT_EQ(run.follow(opening, 0.2), std::nullopt);

    // Escape at 40 %: home from where the render stands.
    const IconFlight home = flight("b", IconFlight::Way::home);
    EXPECT_EQ(run.follow(home, 0.4), (FlightRun::Animation{"b", 0.4, 0, IconFlightMotion::Kind::renderHome}));
    // The opening's animation, stopped by the turn, ends late: it lands nothing.
    EXPECT_FALSE(run.ended("a"));
    EXPECT_TRUE(run.ended("b"));
    // A second end of the same animation (finished after stopped) lands nothing more.
    EXPECT_FALSE(run.ended("b"));
}

TEST(FlightRun, FlightsStartAtTheirEndsAndLandOnceEach) {
    struct Row {
        std::optional<IconFlight> flight;
        double startProgress;
        std::optional<FlightRun::Animation> animation;
    };
    const Row rows[] = {
        // Opened from the keyboard: no flight, at home at once, nothing to land.
        {std::nullopt, 1, std::nullopt},
        {flight("o", IconFlight::Way::open), 0, FlightRun::Animation{"o", 0, 1, IconFlightMotion::Kind::render}},
        // Without a cell frame the render still runs its progress (and so fades in place).
        {flight("n", IconFlight::Way::open, false), 0,
         FlightRun::Animation{"n", 0, 1, IconFlightMotion::Kind::render}},
        {flight("h", IconFlight::Way::home, false), 1,
         FlightRun::Animation{"h", 1, 0, IconFlightMotion::Kind::renderHome}},
    };
    for (const Row& row : rows) {
        FlightRun run;
        EXPECT_EQ(FlightRun::startProgress(row.flight), row.startProgress);
        EXPECT_EQ(run.follow(row.flight, row.startProgress), row.animation);
        EXPECT_FALSE(run.ended("other"));
        EXPECT_EQ(run.ended(row.flight ? row.flight->id : ""), row.flight.has_value());
    }
    // A new flight after a landed one lands again.
    FlightRun run;
    run.follow(flight("1", IconFlight::Way::open), 0);
    EXPECT_TRUE(run.ended("1"));
    run.follow(flight("2", IconFlight::Way::home), 1);
    EXPECT_TRUE(run.ended("2"));
}

TEST(FlightDriver, AFlightHomeAfterAnOpeningWithoutFlightStartsFromTheRenderAtRest) {
    FlightDriver driver;
    driver.setDrawn(true);
    std::vector<std::pair<double, double>> starts;
    QObject::connect(&driver, &FlightDriver::started,
                     [&](const QString&, double from, double to, int, const QEasingCurve&) {
                         starts.emplace_back(from, to);
                     });
    const CellFrame home{250, 150, 500, 500};
    // A click's opening, landed; then home, run out to its end and landed.
    driver.follow(flight("o", IconFlight::Way::open), home);
    driver.setProgress(1);
    driver.follow(std::nullopt, home);
    driver.follow(flight("h", IconFlight::Way::home), home);
    driver.setProgress(0);
    driver.follow(std::nullopt, home);
    // Opened from the keyboard: no flight, the render stands whole.
    EXPECT_EQ(driver.progress(), 1);
    EXPECT_EQ(driver.opacity(), 1);
    // Going back flies (or fades) it from there, not from where the last flight home ended.
    driver.follow(flight("k", IconFlight::Way::home, false), home);
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[2], std::make_pair(1.0, 0.0));
    EXPECT_EQ(driver.opacity(), 1);
    driver.setProgress(0.5);
    EXPECT_EQ(driver.opacity(), 0.5);
    EXPECT_EQ(driver.scale(), 1);
}

} // namespace
} // namespace korvanta::app
