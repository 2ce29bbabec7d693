/*
 * Checks the verdicts on a layer's edge and fill when a render is set against the pick. The
 * pictures are a soft-edged disc composited on a flat backdrop, once as it should be and once with
 * a fault drawn in. LayerEdge::measure gets both pictures and the separate layers, listed from
 * bottom to top, and returns one measure per layer in that order. The limits behind the verdicts
 * are also tested directly with plain numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "core/Layers/LayerEdge.hpp"

using namespace korvanta;

namespace {

constexpr int side = 256;
const Float3 backdrop{0.2f, 0.3f, 0.4f};
const Float3 paint{0.85f, 0.6f, 0.3f};

// How much of the pixel (x, y) a disc covers whose radius may change with the angle.
template <typename Radius>
float cover(int x, int y, float cx, float cy, Radius radius) {
    // Half a pixel is added because distances are taken from the pixel's centre.
    const float dx = x + 0.5f - cx;
    const float dy = y + 0.5f - cy;
    // The edge is a ramp one pixel wide. With radius 80, a distance of 79.5 gives 1, 80 gives 0.5
    // and 80.5 gives 0.
    return std::clamp(radius(std::atan2(dy, dx)) - std::hypot(dx, dy) + 0.5f, 0.0f, 1.0f);
}

float round80(float) { return 80.0f; }

LayerImage layerOf(float cx, float cy, float (*radius)(float)) {
    // Pixels outside the disc keep the paint colour at alpha 0, so the layer varies in alpha alone
    // and its edge has no foreign colour.
    LayerImage layer(side, LayerImage::Pixel{paint.x, paint.y, paint.z, 0});
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            layer.set(x, y, {paint.x, paint.y, paint.z, cover(x, y, cx, cy, radius)});
        }
    }
    return layer;
}

LayerImage onBackdrop(const LayerImage& layer) { return layer.over(LayerImage(side, LayerImage::Pixel{backdrop.x, backdrop.y, backdrop.z, 1})); }

// The disc of radius 80 at the centre, with its colour changed by a function of the distance
// from the centre and the pixel.
template <typename Change>
LayerImage changed(Change change) {
    LayerImage layer = layerOf(128, 128, round80);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            LayerImage::Pixel p = layer.at(x, y);
            Float3 c = change(std::hypot(x + 0.5f - 128, y + 0.5f - 128), x, y, Float3{p[0], p[1], p[2]});
            // Alpha is kept from the round disc, so a change of colour leaves the outline as it
            // was.
            layer.set(x, y, {c.x, c.y, c.z, p[3]});
        }
    }
    return onBackdrop(layer);
}

// The radius jumps between 79.65 and 80.35, with 90 teeth around the disc. The outline is about
// 503 pixels long, so each step lasts roughly 2.8 pixels.
float jagged(float angle) { return 80.0f + 0.35f * (std::sin(angle * 90.0f) > 0 ? 1.0f : -1.0f); }

} // namespace

TEST(LayerEdgeTest, IdenticalPictureHasNoFault) {
    const LayerImage layer = layerOf(128, 128, round80);
    const LayerImage pick = onBackdrop(layer);
    auto measures = LayerEdge::measure(pick, pick, {{"disc", layer}});
    ASSERT_EQ(measures.size(), 1u);
    const LayerEdge::Measure& m = measures[0];
    EXPECT_EQ(m.name, "disc");
    // Both sides go through the same measurement, so equal pictures must give exactly equal
    // numbers. The checks that follow make sure the values exist, as two empty results would be
    // equal too.
    EXPECT_EQ(m.render, m.pick);
    EXPECT_TRUE(m.render.outline.has_value());
    EXPECT_TRUE(m.render.band.has_value());
    EXPECT_TRUE(m.render.fill.has_value());
    EXPECT_TRUE(m.render.lightness.has_value());
    EXPECT_FALSE(m.rough || m.banded || m.mottled);
    EXPECT_EQ(m.colourShift, 0.0);
    EXPECT_FALSE(m.warns());
}

TEST(LayerEdgeTest, VerdictsOfDrawnFaults) {
    const LayerImage layer = layerOf(128, 128, round80);
    const LayerImage pick = onBackdrop(layer);
    struct Case {
        const char* name;
        LayerImage render;
        bool rough, banded, mottled, offColour;
    };
    // A fixed seed makes the noisy picture the same on each run.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-0.08f, 0.08f);
    // The light rim lies 1 to 2.5 pixels inside the edge and turns the paint's 0.85, 0.6, 0.3 into
    // 0.97, 0.92, 0.86. The tint moves the whole fill evenly, so it changes the colour without
    // adding any texture.
    const Case cases[] = {
        {"jagged edge", onBackdrop(layerOf(128, 128, jagged)), true, false, false, false},
        {"light rim", changed([](float d, int, int, Float3 c) { return d > 77.5f && d < 79.0f ? c * 0.2f + Float3{0.8f, 0.8f, 0.8f} : c; }),
         false, true, false, false},
        {"noisy fill", changed([&](float, int, int, Float3 c) { return Float3{c.x + noise(random), c.y + noise(random), c.z + noise(random)}; }),
         false, false, true, false},
        {"tinted", changed([](float, int, int, Float3 c) { return Float3{c.x - 0.05f, c.y, c.z + 0.15f}; }), false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto measures = LayerEdge::measure(pick, c.render, {{"disc", layer}});
        ASSERT_EQ(measures.size(), 1u);
        const LayerEdge::Measure& m = measures[0];
        EXPECT_EQ(m.banded.has_value(), c.banded);
        EXPECT_EQ(m.mottled.has_value(), c.mottled);
        EXPECT_EQ(m.offColour(), c.offColour);
        EXPECT_TRUE(m.warns());
    }
}

TEST(LayerEdgeTest, BlockVerdicts) {
    struct Case {
        double r, p;
        bool rough, banded, mottled;
    };
    // The pairs sit on both sides of each limit. For rough, 0.15 against 0.04 counts but 0.15
    // against 0.051 does not, 0.11 is too little even against 0, and 0.5 is already too much. For
    // banded, a difference of 12 counts in either direction (13.5 - 1.5, -10.5 - 1.5) and 11.5
    // does not. Mottled needs an increase of 2: 2.5 - 0.5 counts, 2.4 - 0.5 does not.
    const Case cases[] = {
        {0.15, 0.04, true, false, false},   {0.15, 0.06, false, false, false}, {0.5, 0.0, false, false, false},
        {0.49, 0.0, true, false, false},    {0.11, 0.0, false, false, false},  {0.15, 0.051, false, false, false},
        {13.5, 1.5, false, true, true},     {-10.5, 1.5, false, true, false},  {13, 1.5, false, false, true},
        {15, 2, false, false, true},        {-14, -2, false, false, false},    {2.4, 0.5, false, false, false},
        {2.5, 0.5, false, false, true},     {2.0, 0.0, false, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LayerEdge::rough(c.r, c.p), c.rough) << c.r << " " << c.p;
        EXPECT_EQ(LayerEdge::banded(c.r, c.p), c.banded) << c.r << " " << c.p;
        EXPECT_EQ(LayerEdge::mottled(c.r, c.p), c.mottled) << c.r << " " << c.p;
    }
    // A pick whose own band reaches 2 in either direction is not judged, which is why 15 against 2
    // is not banded above despite the difference of 13.
    EXPECT_FALSE(LayerEdge::judgedForBand(2));
    EXPECT_FALSE(LayerEdge::judgedForBand(-2));
    EXPECT_TRUE(LayerEdge::judgedForBand(1.99));
    // Blocks are 64 pixels wide and numbered row by row. A side of 1000 needs 16 columns, so this
    // is column 15 of row 15, cut from 1024 to 1000 at the frame.
    EXPECT_EQ(LayerEdge::blockBox(15 * 16 + 15, 1000), (LayerBox{960, 960, 1000, 1000}));
    EXPECT_EQ(LayerEdge::blockBox(1, 256), (LayerBox{64, 0, 128, 64}));
    // No block is flagged, so the colour shift alone decides; the limit of 3 is inclusive.
    LayerEdge::Measure shifted{"x", {}, {}, std::nullopt, std::nullopt, std::nullopt, 3.0};
    EXPECT_TRUE(shifted.offColour());
    EXPECT_TRUE(shifted.warns());
    shifted.colourShift = 2.999;
    EXPECT_FALSE(shifted.warns());
}

TEST(LayerEdgeTest, UpperLayersHideTheEdgesBelowThem) {
    const LayerImage lower = layerOf(128, 128, round80);
    // An upper layer over the right half of the disc's edge, drawn the same in pick and render.
    LayerImage upper(side, LayerImage::Pixel{0.1f, 0.1f, 0.1f, 0});
    for (int y = 0; y < side; ++y) {
        for (int x = 150; x < side; ++x) {
            upper.set(x, y, {0.1f, 0.1f, 0.1f, 1});
        }
    }
    const LayerImage pick = upper.over(onBackdrop(lower));
    // The render is jagged only where the upper layer hides the lower one's edge.
    LayerImage jaggedLower = layerOf(128, 128, jagged);
    // Columns 0 to 149 get the smooth edge back. The limit must equal the column where the opaque
    // upper layer starts, or some teeth would stay visible in the render.
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < 150; ++x) {
            jaggedLower.set(x, y, lower.at(x, y));
        }
    }
    const LayerImage render = upper.over(onBackdrop(jaggedLower));
    auto measures = LayerEdge::measure(pick, render, {{"lower", lower}, {"upper", upper}});
    ASSERT_EQ(measures.size(), 2u);
    EXPECT_EQ(measures[0].name, "lower");
    EXPECT_EQ(measures[1].name, "upper");
    EXPECT_FALSE(measures[0].rough.has_value());
    // The upper layer reaches the frame's border, where nothing is judged but its inner edge.
    EXPECT_FALSE(measures[1].warns());
    EXPECT_TRUE(LayerEdge::measure(pick, render, {}).empty());
    try {
        // The pictures may differ in size from the layers, but the layers must agree with each
        // other, and the message names the one that does not.
        LayerEdge::measure(pick, render, {{"lower", lower}, {"small", LayerImage(100, LayerImage::Pixel{})}});
        ADD_FAILURE() << "measured";
    } catch (const LayerImage::Failure& failure) {
        EXPECT_EQ(failure.description(), "the layer small is 100x100, not 256 px");
    }
}

TEST(LayerEdgeTest, PicturesOfAnotherSizeAreScaledToTheLayers) {
    const LayerImage layer = layerOf(128, 128, round80);
    const LayerImage pick = onBackdrop(layer);
    // The pictures are doubled while the layer stays at 256.
    const LayerImage larger = pick.resized(512, 512);
    auto measures = LayerEdge::measure(larger, larger, {{"disc", layer}});
    ASSERT_EQ(measures.size(), 1u);
    EXPECT_FALSE(measures[0].warns());
    EXPECT_EQ(measures[0].render, measures[0].pick);
}
