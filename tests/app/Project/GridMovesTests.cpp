#include <gtest/gtest.h>

#include "app/Project/BackStack.hpp"
#include "app/Project/GridMoves.hpp"
#include "app/Project/LayerStrip.hpp"

using namespace korvanta;
using namespace korvanta::app;

TEST(GridMovesTest, VerticalMovesInAFourColumnGrid) {
    struct Case {
        std::size_t ghosts;
        std::optional<std::size_t> from;
        long rows;
        std::optional<std::size_t> to;
    };
    // 10 icons: rows 0-3, 4-7, 8-9.
    const Case cases[] = {
        {0, 8, 1, std::nullopt}, {0, 9, 1, std::nullopt}, {0, 5, 1, 9}, {0, 6, 1, 9}, {0, 7, 1, 9},
        {0, 9, -1, 5},           {0, 1, -1, std::nullopt}, {0, std::nullopt, 1, 0}, {0, std::nullopt, -1, 0},
        // Two placeholder cells first: the icon at position 2 sits in cell 4.
        {2, 2, -1, 0},           {2, 0, 1, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GridMoves::vertical(10, c.from, 4, c.ghosts, c.rows), c.to)
            << "from " << (c.from ? long(*c.from) : -1) << " by " << c.rows << " ghosts " << c.ghosts;
    }
    EXPECT_EQ(GridMoves::vertical(0, std::nullopt, 4, 0, 1), std::nullopt);
    // A column count below 2 lays one icon a row.
    EXPECT_EQ(GridMoves::vertical(3, 1, 0, 0, 1), std::optional<std::size_t>(2));
}

TEST(GridMovesTest, HorizontalMovesStopAtEitherEnd) {
    EXPECT_EQ(GridMoves::horizontal(3, 0, -1), std::optional<std::size_t>(0));
    EXPECT_EQ(GridMoves::horizontal(3, 2, 1), std::optional<std::size_t>(2));
    EXPECT_EQ(GridMoves::horizontal(3, 1, 1), std::optional<std::size_t>(2));
    EXPECT_EQ(GridMoves::horizontal(3, std::nullopt, -1), std::optional<std::size_t>(0));
    EXPECT_EQ(GridMoves::horizontal(0, std::nullopt, 1), std::nullopt);
}

TEST(BackStackTest, PushKeepsTheFiftyNewestAndSkipsTheTop) {
    BackStack stack;
    stack.push(Route::library());
    stack.push(Route::library());
    EXPECT_EQ(stack.entries.size(), 1u);
    stack.push(Route::favorites());
    stack.push(Route::library());
    EXPECT_EQ(stack.entries.size(), 3u);
    BackStack full;
    for (int i = 0; i < 51; ++i) {
        full.push(Route::ofSet("set-" + std::to_string(i)));
    }
    ASSERT_EQ(full.entries.size(), 50u);
    EXPECT_EQ(full.entries.front(), Route::ofSet("set-1"));
    EXPECT_EQ(full.entries.back(), Route::ofSet("set-50"));
}

TEST(LayerStripTest, GroundFirstThenLayersInReverseWithoutTheOtherLook) {
    BuildEntry build;
    build.ground = BuildEntry::Layer{"ground", {}, {}, {}, {}};
    build.layers = {{"a", {}, {}, {}, {}}, {"b", {}, {}, {}, std::string("light")}, {"c", {}, {}, {}, std::string("dark")}};
    auto names = [](const std::vector<BuildEntry::Layer>& layers) {
        std::vector<std::string> out;
        for (const auto& layer : layers) {
            out.push_back(layer.name);
        }
        return out;
    };
    EXPECT_EQ(names(LayerStrip::order(build, BuildAppearance::standard)), (std::vector<std::string>{"ground", "b", "a"}));
    EXPECT_EQ(names(LayerStrip::order(build, BuildAppearance::dark)), (std::vector<std::string>{"ground", "c", "a"}));
    EXPECT_EQ(buildAppearanceFromRawValue("Tinted"), BuildAppearance::tinted);
    EXPECT_EQ(buildAppearanceFromRawValue("tinted"), std::nullopt);
}
