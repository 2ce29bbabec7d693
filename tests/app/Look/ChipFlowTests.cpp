/*
 * Checks the row-wrapping arithmetic of ChipFlow on plain sizes, without building any items. The
 * table test gives the same sizes to measure and then to place, whose bounds take the expected
 * height; the second test covers children of unequal height and bounds away from the origin.
 */
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app/Look/ChipFlow.hpp"

using korvanta::app::ChipFlow;

TEST(ChipFlowTest, MeasureAndPlaceTable) {
    struct Case {
        const char* what;
        std::vector<double> widths;
        std::optional<double> available;
        QSizeF needed;
        std::vector<QPointF> places;
    };
    const double h = 28;
    // In the first case 50 + 6 + 60 = 116 fits in 120, but a further 6 + 40 reaches 162, so the
    // third wraps to y = 28 + 6 = 34.
    const Case cases[] = {
        {"the example: two share a row, the third wraps", {50, 60, 40}, 120.0, {116, 62}, {{0, 0}, {56, 0}, {0, 34}}},
        {"ends exactly at the edge: stays", {50, 64}, 120.0, {120, 28}, {{0, 0}, {56, 0}}},
        {"one point more: wraps", {50, 65}, 120.0, {65, 62}, {{0, 0}, {0, 34}}},
        {"wider than the room, first in its row: stays, width capped", {150, 20}, 120.0, {120, 62}, {{0, 0}, {0, 34}}},
        {"unbounded: one row", {50, 60, 40}, std::nullopt, {162, 28}, {{0, 0}, {56, 0}, {122, 0}}},
        {"no children", {}, 120.0, {0, 0}, {}},
        {"three rows", {100, 100, 100}, 120.0, {100, 96}, {{0, 0}, {0, 34}, {0, 68}}},
    };
    const ChipFlow flow(6);
    for (const auto& c : cases) {
        std::vector<QSizeF> sizes;
        for (double w : c.widths) {
            sizes.emplace_back(w, h);
        }
        EXPECT_EQ(flow.measure(sizes, c.available), c.needed) << c.what;
        // Without a width limit the bounds are infinitely wide, so nothing can wrap.
        const QRectF bounds(0, 0, c.available.value_or(std::numeric_limits<double>::infinity()), c.needed.height());
        const auto places = flow.place(sizes, bounds);
        EXPECT_EQ(places, c.places) << c.what;
    }
}

TEST(ChipFlowTest, RowsTakeTheirTallestChildAndPlaceFromTheBoundsOrigin) {
    const ChipFlow flow(6);
    const std::vector<QSizeF> sizes{{40, 20}, {40, 30}, {40, 10}};
    EXPECT_EQ(flow.measure(sizes, 90.0), QSizeF(86, 46));
    // The third child would end at 132, past 90, so it wraps below the tallest of the first row: 5
    // + 30 + 6 = 41.
    const auto places = flow.place(sizes, QRectF(10, 5, 90, 46));
    EXPECT_EQ(places, (std::vector<QPointF>{{10, 5}, {56, 5}, {10, 41}}));
}
