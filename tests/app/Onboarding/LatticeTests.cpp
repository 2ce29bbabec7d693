#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/Onboarding/Entrance.hpp"
#include "app/Onboarding/Lattice.hpp"

namespace korvanta::app {
namespace {

std::vector<double> every(double from, double to, double by) {
    std::vector<double> values;
    for (double v = from; v <= to; v += by) {
        values.push_back(v);
    }
    return values;
}

TEST(Lattice, LinesCoverTheDrawingWithTheCentreInTheMiddleOfACell) {
    struct Case {
        const char* name;
        double centre, extent;
        std::vector<double> lines;
    };
    const Case cases[] = {
        {"880 wide", 440, 880, every(-20, 900, 40)},
        {"600 high", 300, 600, every(0, 600, 40)},
        {"empty", 0, 0, {-20, 20}},
        {"odd size", 50.5, 101, every(-9.5, 110.5, 40)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Lattice::steps(c.centre, c.extent), c.lines) << c.name;
    }
    EXPECT_EQ(Lattice::steps(440, 880).size(), 24u);
    EXPECT_EQ(Lattice::steps(300, 600).size(), 16u);
    EXPECT_TRUE(Lattice::steps(NAN, 100).empty());
    EXPECT_TRUE(Lattice::steps(0, -1).empty());
    EXPECT_TRUE(Lattice::steps(0, 100, 0).empty());
}

TEST(Lattice, ASlideMovesLeftOneCellPerStepAndWrapsBackToRest) {
    struct Case {
        double shift, translation;
    };
    // Index 1 to 3: the shift runs from -40 to -120.
    for (const auto& c : std::vector<Case>{{-40, 0}, {-50, -10}, {-79.5, -39.5}, {-80, 0}, {-100, -20}, {-120, 0},
                                           {0, 0}, {-20, -20}}) {
        EXPECT_DOUBLE_EQ(Lattice::slide(c.shift), c.translation) << c.shift;
    }
    for (int index = 0; index < 4; ++index) {
        EXPECT_DOUBLE_EQ(Lattice::shift(index, false), -40.0 * index);
        EXPECT_DOUBLE_EQ(Lattice::slide(Lattice::shift(index, false)), 0) << "at rest";
        EXPECT_DOUBLE_EQ(Lattice::shift(index, true), 0) << "reduce motion stands still";
    }
}

TEST(Lattice, CrosshairsSitOnCrossingsAndComeInOneByOne) {
    // For an 880 by 600 backdrop, each crosshair's centre must be on a vertical and a horizontal line.
    const auto columns = Lattice::steps(440, 880);
    const auto rows = Lattice::steps(300, 600);
    for (const auto& offset : Lattice::crosshairs()) {
        const double x = 440 + offset.x(), y = 300 + offset.y();
        EXPECT_NE(std::find(columns.begin(), columns.end(), x), columns.end()) << x;
        EXPECT_NE(std::find(rows.begin(), rows.end(), y), rows.end()) << y;
    }
    const double delays[] = {0.7, 0.78, 0.86, 0.94};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(Lattice::crosshairDelay(i), delays[i], 1e-9);
    }
}

TEST(Entrance, ElementsWaitForTheirStepAndGrowByTheirStyle) {
    using Style = Entrance::Style;
    struct Case {
        const char* name;
        Style style;
        bool revealed, reduceMotion;
        double opacity, scale;
    };
    const Case cases[] = {
        {"fade only fades", Style::fade, false, false, 0, 1},
        {"settle", Style::settle, false, false, 0, 0.98},
        {"pop", Style::pop, false, false, 0, 0.92},
        {"sent", Style::sent, false, false, 0, 0.9},
        {"revealed", Style::sent, true, false, 1, 1},
        {"reduce motion shows at once", Style::pop, false, true, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(Entrance::opacity(c.revealed, c.reduceMotion), c.opacity) << c.name;
        EXPECT_DOUBLE_EQ(Entrance::scale(c.style, c.revealed, c.reduceMotion), c.scale) << c.name;
    }
    EXPECT_TRUE(Entrance::anchoredBottomTrailing(Style::sent));
    EXPECT_FALSE(Entrance::anchoredBottomTrailing(Style::pop));
    EXPECT_NEAR(Entrance::start(0.25, 0.1), 0.35, 1e-12);
}

} // namespace
} // namespace korvanta::app
