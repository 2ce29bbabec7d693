#include <gtest/gtest.h>

#include "core/Layers/LayerContrast.hpp"

using namespace korvanta;

namespace {

LayerImage::Mask square(int side, const LayerBox& box) {
    LayerImage::Mask mask(static_cast<std::size_t>(side * side), 0);
    for (int y = box.y0; y < box.y1; ++y) {
        for (int x = box.x0; x < box.x1; ++x) {
            mask[static_cast<std::size_t>(y * side + x)] = 1;
        }
    }
    return mask;
}

// An opaque image: one colour inside the box, another outside.
LayerImage twoColours(int side, const LayerBox& box, Float3 inside, Float3 outside) {
    LayerImage image(side, LayerImage::Pixel{outside.x, outside.y, outside.z, 1});
    for (int y = box.y0; y < box.y1; ++y) {
        for (int x = box.x0; x < box.x1; ++x) {
            image.set(x, y, {inside.x, inside.y, inside.z, 1});
        }
    }
    return image;
}

} // namespace

TEST(LayerContrastTest, BandsFollowTheVisibleOutline) {
    const int side = 96;
    const LayerBox lowerBox{20, 20, 60, 60};
    const LayerBox upperBox{40, 40, 80, 80};
    auto outlines = LayerContrast::outlines({{"lower", square(side, lowerBox)}, {"upper", square(side, upperBox)}}, side);
    ASSERT_EQ(outlines.size(), 2u);
    EXPECT_EQ(outlines[0].name, "lower");
    EXPECT_EQ(outlines[1].width, side);
    auto inBand = [&](const std::vector<int>& band, int x, int y) {
        return std::binary_search(band.begin(), band.end(), y * side + x);
    };
    // Inner band: 2 to 6 pixels inside the edge; outer band: 2 to 6 pixels outside.
    for (auto [x, expected] : {std::pair{20, false}, std::pair{21, true}, std::pair{25, true}, std::pair{26, false}}) {
        EXPECT_EQ(inBand(outlines[0].inner, x, 30), expected) << x;
    }
    for (auto [x, expected] : {std::pair{19, false}, std::pair{18, true}, std::pair{14, true}, std::pair{13, false}}) {
        EXPECT_EQ(inBand(outlines[0].outer, x, 30), expected) << x;
    }
    // The upper layer hides the lower one's bands where it covers them; its own stay whole.
    EXPECT_FALSE(inBand(outlines[0].inner, 55, 45));
    EXPECT_TRUE(inBand(outlines[1].inner, 42, 45));
    EXPECT_TRUE(inBand(outlines[1].outer, 37, 45));
    EXPECT_TRUE(std::is_sorted(outlines[0].inner.begin(), outlines[0].inner.end()));

    // A layer covering the whole frame has no outer band and does not fade.
    auto whole = LayerContrast::outlines({{"ground", square(side, {0, 0, side, side})}}, side);
    EXPECT_TRUE(whole[0].outer.empty());
    auto measures = LayerContrast::measure(LayerImage(side, LayerImage::Pixel{0.5f, 0.5f, 0.5f, 1}), whole);
    ASSERT_EQ(measures.size(), 1u);
    EXPECT_EQ(measures[0], (LayerContrast::Measure{"ground", std::nullopt, 0.0, std::nullopt}));
    EXPECT_FALSE(measures[0].fades());
    EXPECT_TRUE(LayerContrast::measure(LayerImage(4, LayerImage::Pixel{}), {}).empty());
}

TEST(LayerContrastTest, MedianWeakShareAndBox) {
    struct Case {
        std::vector<LayerContrast::Cell> cells;
        std::optional<double> contrast;
        double weak;
        std::optional<LayerBox> box;
        bool fades;
    };
    const Case cases[] = {
        {{{0, 5, 10}, {1, 10, 10}, {2, 20, 10}}, 10, 1.0 / 3, LayerBox{0, 0, 32, 32}, false},
        {{{0, 5, 20}, {1, 10, 10}, {2, 20, 10}}, 5, 0.5, LayerBox{0, 0, 32, 32}, true},
        {{{3, 8.0, 10}, {4, 12, 10}}, 8.0, 0.0, std::nullopt, false},
        {{{3, 7.9, 10}, {4, 2, 10}}, 2, 1.0, LayerBox{0, 0, 100, 64}, true},
        {{}, std::nullopt, 0.0, std::nullopt, false},
    };
    for (const Case& c : cases) {
        LayerContrast::Measure measure = LayerContrast::summarise("layer", c.cells, 100);
        EXPECT_EQ(measure.contrast, c.contrast);
        EXPECT_NEAR(measure.weak, c.weak, 1e-12);
        EXPECT_EQ(measure.weakBox, c.box);
        EXPECT_EQ(measure.fades(), c.fades);
    }
}

TEST(LayerContrastTest, MeasuringCellsOnAnImage) {
    const int side = 64;
    // The edge at x = 48 lies inside the second column of cells, so that both bands of a cell meet.
    const LayerImage image = twoColours(side, {0, 0, 48, 64}, {0.9f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.9f});
    // Hand-made bands in cell 0: 8 inner and 8 outer pixels are enough, 7 are not.
    for (int outerPixels : {8, 7}) {
        LayerContrast::Outline outline{"hand", {}, {}, side};
        for (int i = 0; i < 8; ++i) {
            outline.inner.push_back(i);
        }
        for (int i = 0; i < outerPixels; ++i) {
            outline.outer.push_back(2 * side + i);
        }
        auto measures = LayerContrast::measure(image, {outline});
        EXPECT_EQ(measures[0].contrast.has_value(), outerPixels == 8);
    }
    // A red half against a blue half: strong contrast all along the outline.
    auto outlines = LayerContrast::outlines({{"red", square(side, {0, 0, 48, 64})}}, side);
    auto strong = LayerContrast::measure(image, outlines);
    ASSERT_TRUE(strong[0].contrast.has_value());
    EXPECT_GT(*strong[0].contrast, 30.0);
    EXPECT_EQ(strong[0].weak, 0.0);
    // The same layer on a flat image fades everywhere; a larger image is scaled to the frame.
    const LayerImage flat(128, LayerImage::Pixel{0.4f, 0.4f, 0.4f, 1});
    auto faded = LayerContrast::measure(flat, outlines);
    EXPECT_NEAR(*faded[0].contrast, 0.0, 1e-6);
    EXPECT_EQ(faded[0].weak, 1.0);
    EXPECT_TRUE(faded[0].fades());
    EXPECT_EQ(faded[0].weakBox, (LayerBox{32, 0, 64, 64}));
    EXPECT_EQ(LayerContrast::measure(flat, outlines), faded);
}
