/*
 * Checks how two pictures are compared: the score, the regions where they differ, and the sheet
 * that shows them. Flat or smoothly varying pictures get blue patches painted on, so the number of
 * differing pixels is known in advance. The result of compare then feeds overlay and picture,
 * whose pixels are sampled at computed places. Region boxes are found on a 256 pixel grid and
 * reported in pixels of the pick.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "TestSupport.hpp"
#include "core/Layers/LayerCompare.hpp"

using namespace korvanta;

namespace {

// Smoothly varying opaque colours, so that every pixel is close to its neighbours.
LayerImage texture(int side) {
    LayerImage image(side, LayerImage::Pixel{0, 0, 0, 1});
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            image.set(x, y, {0.5f + 0.3f * std::sin(x * 0.05f), 0.5f + 0.3f * std::cos(y * 0.07f), 0.4f, 1});
        }
    }
    return image;
}

void paint(LayerImage& image, const LayerBox& box, LayerImage::Pixel colour) {
    for (int y = box.y0; y < box.y1; ++y) {
        for (int x = box.x0; x < box.x1; ++x) {
            image.set(x, y, colour);
        }
    }
}

const LayerImage::Pixel blue{0.1f, 0.2f, 0.95f, 1};

} // namespace

TEST(LayerCompareTest, IdenticalShiftedAndEmptyPictures) {
    const LayerImage pick = texture(256);
    LayerCompare::Result same = LayerCompare::compare(pick, pick);
    EXPECT_EQ(same.score, 1.0);
    EXPECT_TRUE(same.regions.empty());

    // Column 0 keeps its own colour, since it has no left neighbour to copy from.
    LayerImage moved = pick;
    for (int y = 0; y < 256; ++y) {
        for (int x = 1; x < 256; ++x) {
            moved.set(x, y, pick.at(x - 1, y));
        }
    }
    // A displacement of one pixel must not count as a difference, hence the exact score of 1.
    LayerCompare::Result shifted = LayerCompare::compare(pick, moved);
    EXPECT_EQ(shifted.score, 1.0);
    EXPECT_TRUE(shifted.regions.empty());

    // At alpha 0.5 the pick has nothing to judge, so the score stays 1 instead of coming from a
    // division by zero pixels.
    const LayerImage clear(256, LayerImage::Pixel{1, 0, 0, 0.5f});
    LayerCompare::Result none = LayerCompare::compare(clear, pick);
    EXPECT_EQ(none.score, 1.0);
    EXPECT_TRUE(none.regions.empty());
}

TEST(LayerCompareTest, ClustersAreCountedSortedAndCut) {
    struct Patch {
        LayerBox box; // on the 256 grid
    };
    const LayerImage pick(256, LayerImage::Pixel{0.6f, 0.6f, 0.6f, 1});
    {
        LayerImage render = pick;
        paint(render, {100, 50, 108, 55}, blue); // 40 strong pixels
        paint(render, {30, 150, 43, 153}, blue); // 39
        LayerCompare::Result result = LayerCompare::compare(pick, render);
        ASSERT_EQ(result.regions.size(), 1u);
        // The box is the patch grown by 2 pixels on each side: 100 - 2 = 98 and 108 + 2 = 110
        // across, 50 - 2 = 48 and 55 + 2 = 57 down.
        EXPECT_EQ(result.regions[0].box, (LayerBox{98, 48, 110, 57}));
        EXPECT_EQ(result.regions[0].area, 40);
        // A margin of 7 pixels on each side is left out of the score. The patch of 39 is too small
        // for a region but still lowers the score, so 40 + 39 = 79 pixels count.
        const double interior = (256 - 14) * (256 - 14);
        EXPECT_NEAR(result.score, 1 - 79 / interior, 1e-12);
    }
    {
        LayerImage render = pick;
        paint(render, {20, 20, 30, 25}, blue);    // 50, found first
        paint(render, {150, 20, 160, 30}, blue);  // 100
        paint(render, {20, 100, 30, 105}, blue);  // 50, found later
        paint(render, {150, 150, 170, 170}, blue); // 400
        LayerCompare::Result result = LayerCompare::compare(pick, render);
        // Four patches are large enough, but only the three largest stay. Of the two with 50
        // pixels, the one found first wins, so the order of equal areas must remain stable.
        ASSERT_EQ(result.regions.size(), 3u);
        EXPECT_EQ(result.regions[0].area, 400);
        EXPECT_EQ(result.regions[1].area, 100);
        EXPECT_EQ(result.regions[2].box, (LayerBox{18, 18, 32, 27}));
    }
}

TEST(LayerCompareTest, GridBoxesInPickPixels) {
    struct Case {
        int pickWidth;
        LayerBox grid;
        int strong;
        LayerBox box;
        int area;
    };
    // Grid boxes grow by 2 and are then scaled by pick width / 256, areas by its square. For 1024
    // the factor is 4: (100 - 2) * 4 = 392, (120 + 2) * 4 = 488 and 50 * 16 = 800. For 128 it is
    // 0.5, so 48 strong pixels become 12.
    const Case cases[] = {
        {1024, {100, 50, 120, 60}, 50, {392, 192, 488, 248}, 800},
        {256, {100, 50, 120, 60}, 50, {98, 48, 122, 62}, 50},
        {1254, {100, 50, 120, 60}, 50, {480, 235, 598, 304}, 1200},
        // A pick narrower than the grid keeps boxes with an area.
        {128, {100, 50, 120, 60}, 48, {49, 24, 61, 31}, 12},
        {1024, {7, 7, 249, 249}, 40, {20, 20, 1004, 1004}, 640},
    };
    for (const Case& c : cases) {
        LayerCompare::Region region = LayerCompare::region(c.grid, c.strong, c.pickWidth, c.pickWidth);
        EXPECT_EQ(region.box, c.box) << c.pickWidth;
        EXPECT_EQ(region.area, c.area) << c.pickWidth;
    }
    // The whole pipeline on a narrow pick: the box is not empty.
    const LayerImage pick(128, LayerImage::Pixel{0.6f, 0.6f, 0.6f, 1});
    LayerImage render = pick;
    paint(render, {50, 30, 70, 40}, blue);
    LayerCompare::Result result = LayerCompare::compare(pick, render);
    ASSERT_EQ(result.regions.size(), 1u);
    // The painted patch is 20 by 10, so the strict comparisons also prove that the margin survives
    // the scaling.
    EXPECT_GT(result.regions[0].box.width(), 20);
    EXPECT_GT(result.regions[0].box.height(), 10);
    EXPECT_LE(result.regions[0].box.x0, 50);
    EXPECT_GE(result.regions[0].box.x1, 70);
}

TEST(LayerCompareTest, OverlayColoursAndTheSheet) {
    // Builds the grey with a given lightness by going backwards: undo the toe, cube to get linear
    // light, then apply the sRGB curve.
    auto greyOfLight = [](float light) {
        float l = LayerImage::toeInverse(light);
        float linear = l * l * l;
        float v = linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1 / 2.4f) - 0.055f;
        return LayerImage::Pixel{v, v, v, 1};
    };
    LayerImage pick(64, greyOfLight(0.6f));
    LayerImage render(64, greyOfLight(0.4f));
    pick.set(0, 0, {1, 1, 1, 0});
    render.set(0, 0, {0, 0, 0, 0});
    LayerImage overlay = LayerCompare::overlay(pick, render, LayerCompare::compare(pick, render), 64);
    ASSERT_EQ(overlay.width(), 64);
    // The pick is lighter by 0.6 - 0.4 = 0.2, which moves red up to 0.7 and green and blue down to
    // 0.3. The transparent corner stays at 0.5, although its hidden colours are white and black.
    EXPECT_NEAR(overlay.at(40, 40)[0], 0.7f, 0.01f);
    EXPECT_NEAR(overlay.at(40, 40)[1], 0.3f, 0.01f);
    EXPECT_NEAR(overlay.at(40, 40)[2], 0.3f, 0.01f);
    EXPECT_NEAR(overlay.at(0, 0)[0], 0.5f, 0.01f);
    EXPECT_NEAR(overlay.at(0, 0)[2], 0.5f, 0.01f);

    const LayerImage picked = texture(1024);
    LayerImage drawn = picked;
    paint(drawn, {400, 200, 480, 240}, blue);
    LayerCompare::Result result = LayerCompare::compare(picked, drawn);
    ASSERT_EQ(result.regions.size(), 1u);
    LayerImage sheet = LayerCompare::picture(picked, drawn, "render", result);
    // Three panels of 600 and two gaps of 8 make 1816. The panels start at 0, 608 and 1216, so x =
    // 604 and x = 1212 lie in the middle of the gaps.
    EXPECT_EQ(sheet.width(), 1816);
    EXPECT_EQ(sheet.height(), 600);
    sheet.write(test::outputPath("Layers") / "compare.png");
    // The region's frame is amber at the overlay's scale.
    const LayerBox& box = result.regions[0].box;
    // The sample lies on the bottom side of the frame, 20 pixels in from its left end. A y1 of 248
    // would give round(145.3) - 1 = 144.
    const int frameX = 1216 + static_cast<int>(std::lround(600.0 / 1024 * box.x0)) + 20;
    const int frameY = static_cast<int>(std::lround(600.0 / 1024 * box.y1)) - 1;
    EXPECT_NEAR(sheet.at(frameX, frameY)[0], 1.0f, 0.01f);
    EXPECT_NEAR(sheet.at(frameX, frameY)[1], 0.85f, 0.01f);
    EXPECT_NEAR(sheet.at(frameX, frameY)[2], 0.0f, 0.01f);
    // The gaps between the panels stay grey.
    EXPECT_NEAR(sheet.at(604, 300)[0], 128 / 255.0f, 1e-3f);
    EXPECT_NEAR(sheet.at(1212, 300)[0], 128 / 255.0f, 1e-3f);
    LayerImage plain = LayerCompare::picture(picked, picked, "render", LayerCompare::compare(picked, picked));
    plain.write(test::outputPath("Layers") / "compare-same.png");
    EXPECT_EQ(plain.width(), 1816);
    EXPECT_THROW(LayerCompare::overlay(pick, render, result, 0), LayerImage::Failure);
}
