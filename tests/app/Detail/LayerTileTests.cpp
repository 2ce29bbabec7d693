/*
 * Checks the sizes and choices behind layer tiles and the lightbox card as plain calculations,
 * with no window or model. Tables of inputs and expected results cover the decode size, the
 * picture for an appearance, the checkerboard's cell counts and the card's side, including the
 * values at and past their limits.
 */
#include "app/Detail/LayerTile.hpp"

#include <gtest/gtest.h>

namespace korvanta::app {
namespace {

// Side times scale goes up to a multiple of 64 and stops at 1254: 40 at 3 is 120, so 128, while
// 600 at 3 is 1800 and gets 1254.
TEST(LayerTile, DecodesAtTheScreensPixelBucket) {
    struct Row {
        double side, scale;
        int pixels;
    };
    const Row rows[] = {{40, 1, 64}, {40, 2, 128}, {40, 3, 128}, {600, 3, 1254}, {560, 2, 1152}};
    for (const Row& row : rows) {
        EXPECT_EQ(LayerTile::pixels(row.side, row.scale), row.pixels) << row.side << " @" << row.scale;
    }
}

// Clear and tinted share the tinted picture. A missing variant falls back to the plain image, and
// without that there is no picture at all.
TEST(LayerTile, PicksTheAppearancesPictureOrFallsBackToThePlainImage) {
    const BuildEntry::File plain{"plain.png", {}};
    const BuildEntry::File dark{"dark.png", {}};
    const BuildEntry::File tinted{"tinted.png", {}};
    BuildEntry::Layer full{"full", plain, dark, tinted, std::nullopt};
    BuildEntry::Layer bare{"bare", plain, std::nullopt, std::nullopt, std::nullopt};
    BuildEntry::Layer none{"none", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    struct Row {
        const BuildEntry::Layer* layer;
        BuildAppearance appearance;
        std::optional<BuildEntry::File> picture;
    };
    const Row rows[] = {
        {&full, BuildAppearance::standard, plain}, {&full, BuildAppearance::dark, dark},
        {&full, BuildAppearance::clear, tinted},   {&full, BuildAppearance::tinted, tinted},
        {&bare, BuildAppearance::dark, plain},     {&bare, BuildAppearance::tinted, plain},
        {&none, BuildAppearance::standard, std::nullopt}, {&none, BuildAppearance::dark, std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(LayerTile::picture(*row.layer, row.appearance), row.picture)
            << row.layer->name << " " << rawValue(row.appearance);
    }
}

// Cells are 6 wide, and the last number counts every other cell, the top left one included. 40 / 6
// gives 7 columns and 7 rows once the cut cell counts, so 49 cells and 25 filled. A zero or
// negative width has no columns.
TEST(Checkerboard, CountsCellsFromTheTopLeftWithTheLastOnesCut) {
    struct Row {
        double width, height;
        Checkerboard board;
    };
    const Row rows[] = {
        {40, 40, {7, 7, 25}}, {36, 36, {6, 6, 18}}, {6, 6, {1, 1, 1}}, {12, 6, {2, 1, 1}},
        {560, 560, {94, 94, 4418}}, {0, 40, {0, 7, 0}}, {-5, 40, {0, 7, 0}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Checkerboard::of(row.width, row.height), row.board) << row.width << " x " << row.height;
    }
}

// The side is the shorter edge less 160, held between 160 and 560. 719 gives 559, just under the
// upper bound; 280 would give 120 and is raised to 160.
TEST(LightboxCard, KeepsAMarginAndStaysBetweenItsBounds) {
    struct Row {
        double width, height, side;
    };
    const Row rows[] = {
        {1200, 900, 560}, {700, 600, 440}, {300, 280, 160}, {720, 720, 560}, {719, 2000, 559}, {0, 0, 160},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(LightboxCard::side(row.width, row.height), row.side) << row.width << " x " << row.height;
    }
}

} // namespace
} // namespace korvanta::app
